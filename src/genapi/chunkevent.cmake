# Chunk and event adapters, chunk port and event port.
target_sources(kelv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChunkAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkAdapterDcam.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkAdapterGEV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkAdapterGeneric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkAdapterU3V.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkEventSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChunkPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventAdapter1394.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventAdapterGEV.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventAdapterGeneric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventAdapterU3V.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventPort.cpp)
