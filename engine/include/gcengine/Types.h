// Basic types and enumerations of the node-map engine. The numeric values follow the GenICam standard
// numbering wherever a standard numbering exists; the callback and link types are our own and are
// defined here once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gcengine {

using gcstring = std::string;
using gcstring_vector = std::vector<std::string>;
using int64_autovector_t = std::vector<int64_t>;
using double_autovector_t = std::vector<double>;

struct Version_t {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t SubMinor = 0;
};

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum EYesNo { No = 0, Yes = 1, _UndefinedYesNo = 2 };
enum EStandardNameSpace { None = 0, GEV = 1, IIDC = 2, CL = 3, USB = 4, _UndefinedStandardNameSpace = 5 };
enum ERepresentation {
  Linear = 0,
  Logarithmic = 1,
  Boolean = 2,
  PureNumber = 3,
  HexNumber = 4,
  IPV4Address = 5,
  MACAddress = 6,
  _UndefinedRepresentation = 7
};
enum EEndianess { BigEndian = 0, LittleEndian = 1 };
enum ESign { Signed = 0, Unsigned = 1 };
enum ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3 };
enum EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2 };
enum EInterfaceType {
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
};

// When a registered callback fires: while the node map's lock is still held by the changing thread, or
// right after that thread has released it.
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };

// Which related nodes INode::GetChildren returns.
enum ELinkType {
  ctParentNodes = 0,           // nodes that refer to this node
  ctReadingChildren = 1,       // nodes read to compute this node's value, range or access mode
  ctWritingChildren = 2,       // nodes written when this node is written
  ctInvalidatingChildren = 3,  // nodes named in pInvalidator (their change invalidates this node)
  ctDependingNodes = 4,        // every node invalidated (transitively) when this node changes
  ctTerminalNodes = 5,         // the registers/ports at the end of the reading chain
  ctValueChildren = 6          // pValue-like targets only
};

class INode;
class IValue;
using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using NodeList_t = node_vector;
using FeatureList_t = value_vector;

using CallbackHandleType = intptr_t;

}  // namespace gcengine
