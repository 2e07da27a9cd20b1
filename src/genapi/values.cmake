# Value and enumeration node wrappers, valid-value lists and enumeration texts.
target_sources(kelv_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutoVector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumClasses.cpp)
