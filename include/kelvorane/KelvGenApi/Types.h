#pragma once
// The GenApi enumerations and small value types of the node-access interface. Their numbers are
// the GenICam standard's, so they pass unchanged to and from the node-map engine.

#include <cstdint>

namespace Kelvorane {
namespace GenApi {

typedef enum _EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 } EAccessMode;
typedef enum _EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 } EVisibility;
typedef enum _ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 } ECachingMode;
typedef enum _ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 } ENameSpace;
typedef enum _EYesNo { No = 0, Yes = 1, _UndefinedYesNo = 2 } EYesNo;
typedef enum _EInterfaceType {
  intfIValue = 0,
  intfIBase = 1,
  intfIInteger = 2,
  intfIBoolean = 3,
  intfICommand = 4,
  intfIFloat = 5,
  intfIString = 6,
  intfIRegister = 7,
  intfICategory = 8,
  intfIEnumeration = 9,
  intfIEnumEntry = 10,
  intfIPort = 11
} EInterfaceType;
// Which related nodes INode::GetChildren lists.
typedef enum _ELinkType {
  ctParentNodes = 0,
  ctReadingChildren = 1,
  ctWritingChildren = 2,
  ctInvalidatingChildren = 3,
  ctDependingNodes = 4,
  ctTerminalNodes = 5,
  ctValueChildren = 6
} ELinkType;
// When a node callback fires: inside the node map's lock or right after it is released.
typedef enum _ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 } ECallbackType;

// Handle of a node-callback registration.
typedef int64_t CallbackHandleType;

}  // namespace GenApi

namespace GenICam {

struct Version_t {
  uint16_t Major;
  uint16_t Minor;
  uint16_t SubMinor;
};

}  // namespace GenICam
}  // namespace Kelvorane
