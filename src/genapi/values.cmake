# Value and enumeration node wrappers, valid-value lists and enumeration texts.
target_sources(kelv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutoVector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BooleanNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumEntryNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumNodeT.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FloatNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IntegerNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegisterBackedNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegisterNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ValueWrapper.cpp)
