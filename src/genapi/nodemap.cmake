# Node maps, the node wrapper factory, ports and their adapters, write lists, recording.
target_sources(kelv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Filestream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortReplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortWriteList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Persistence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelectorSet.cpp)
