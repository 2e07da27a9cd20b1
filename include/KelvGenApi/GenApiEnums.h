/*
 * Supplies the constants that node wrappers exchange with callers, such as the increment mode
 * FloatNode returns. The enums are unscoped, so each enumerator lands directly in
 * Kelvorane::GenApi and a new one must not reuse a name there.
 */
#pragma once
// The GenApi enumerations of the node-access interface (32-bit; values as in the GenICam standard).

namespace Kelvorane {
namespace GenApi {

enum _ESign { Signed = 0, Unsigned = 1, _UndefinedSign = 2 };
enum _EEndianess { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 };
enum _ERepresentation {
  Linear = 0, Logarithmic = 1, Boolean = 2, PureNumber = 3, HexNumber = 4, IPV4Address = 5,
  MACAddress = 6, _UndefinedRepresentation = 7
};
// The undefined value is 99, not the next number after Invisible.
enum _EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
// These are not bit flags: readable means 3 or 4, writable means 2 or 4, so no single threshold
// tests for writable.
enum _EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 };
enum _ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum _ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum _EYesNo { No = 0, Yes = 1, _UndefinedYesNo = 2 };
enum _EStandardNameSpace { None = 0, GEV = 1, IIDC = 2, CL = 3, USB = 4, _UndefinedStandardNameSpace = 5 };
enum _ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3, _UndefinedESlope = 4 };
enum _EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };
enum _EInputDirection { idFrom = 0, idTo = 1, idNone = 2, _UndefinedEInputDirection = 3 };
// Numbering starts at 1, so a zeroed variable matches no enumerator.
enum _EGenApiSchemaVersion { v1_0 = 1, v1_1 = 2, _Undefined = 3 };
enum _EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };

}  // namespace GenApi
}  // namespace Kelvorane
