#pragma once
// The GenApi enumerations that describe values (sign, byte order, representation, increment,
// display and the description's schema), beside those of Types.h. 32-bit; the numbers are the
// GenICam standard's, so they pass unchanged to and from the node-map engine.

#include "Types.h"

namespace Kelvorane {
namespace GenApi {

typedef enum _ESign { Signed = 0, Unsigned = 1, _UndefinedSign = 2 } ESign;
typedef enum _EEndianess { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 } EEndianess;
typedef enum _ERepresentation {
  Linear = 0,
  Logarithmic = 1,
  Boolean = 2,
  PureNumber = 3,
  HexNumber = 4,
  IPV4Address = 5,
  MACAddress = 6,
  _UndefinedRepresentation = 7
} ERepresentation;
typedef enum _EStandardNameSpace {
  None = 0,
  GEV = 1,
  IIDC = 2,
  CL = 3,
  USB = 4,
  _UndefinedStandardNameSpace = 5
} EStandardNameSpace;
typedef enum _ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3, _UndefinedESlope = 4 } ESlope;
typedef enum _EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 } EIncMode;
typedef enum _EDisplayNotation {
  fnAutomatic = 0,
  fnFixed = 1,
  fnScientific = 2,
  _UndefinedEDisplayNotation = 3
} EDisplayNotation;
typedef enum _EInputDirection { idFrom = 0, idTo = 1, idNone = 2, _UndefinedEInputDirection = 3 } EInputDirection;
typedef enum _EGenApiSchemaVersion { v1_0 = 1, v1_1 = 2, _Undefined = 3 } EGenApiSchemaVersion;

}  // namespace GenApi
}  // namespace Kelvorane
