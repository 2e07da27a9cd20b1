#pragma once
// The public GenApi enumerations (Types.h, GenApiEnums.h) mirror the engine's: the wrappers, ports and
// adapters pass a value from one to the other with static_cast. Each enumerator both sides have is
// checked here to carry the same number, so that a change to either side fails the build instead of
// turning one value into another. Every file that casts between them includes this header.

#include <kelvorane/KelvGenApi/GenApiEnums.h>
#include <kelvorane/KelvGenApi/Types.h>
#include "gcengine/Types.h"

#define KELV_MIRRORED_ENUMERATOR(name)                                                                         \
  static_assert(static_cast<long long>(::Kelvorane::GenApi::name) == static_cast<long long>(::gcengine::name), \
                "the public and the engine's " #name " differ")

KELV_MIRRORED_ENUMERATOR(NI);
KELV_MIRRORED_ENUMERATOR(NA);
KELV_MIRRORED_ENUMERATOR(WO);
KELV_MIRRORED_ENUMERATOR(RO);
KELV_MIRRORED_ENUMERATOR(RW);
KELV_MIRRORED_ENUMERATOR(_UndefinedAccesMode);

KELV_MIRRORED_ENUMERATOR(Beginner);
KELV_MIRRORED_ENUMERATOR(Expert);
KELV_MIRRORED_ENUMERATOR(Guru);
KELV_MIRRORED_ENUMERATOR(Invisible);
KELV_MIRRORED_ENUMERATOR(_UndefinedVisibility);

KELV_MIRRORED_ENUMERATOR(NoCache);
KELV_MIRRORED_ENUMERATOR(WriteThrough);
KELV_MIRRORED_ENUMERATOR(WriteAround);
KELV_MIRRORED_ENUMERATOR(_UndefinedCachingMode);

KELV_MIRRORED_ENUMERATOR(Custom);
KELV_MIRRORED_ENUMERATOR(Standard);
KELV_MIRRORED_ENUMERATOR(_UndefinedNameSpace);

KELV_MIRRORED_ENUMERATOR(No);
KELV_MIRRORED_ENUMERATOR(Yes);
KELV_MIRRORED_ENUMERATOR(_UndefinedYesNo);

KELV_MIRRORED_ENUMERATOR(None);
KELV_MIRRORED_ENUMERATOR(GEV);
KELV_MIRRORED_ENUMERATOR(IIDC);
KELV_MIRRORED_ENUMERATOR(CL);
KELV_MIRRORED_ENUMERATOR(USB);
KELV_MIRRORED_ENUMERATOR(_UndefinedStandardNameSpace);

KELV_MIRRORED_ENUMERATOR(Linear);
KELV_MIRRORED_ENUMERATOR(Logarithmic);
KELV_MIRRORED_ENUMERATOR(Boolean);
KELV_MIRRORED_ENUMERATOR(PureNumber);
KELV_MIRRORED_ENUMERATOR(HexNumber);
KELV_MIRRORED_ENUMERATOR(IPV4Address);
KELV_MIRRORED_ENUMERATOR(MACAddress);
KELV_MIRRORED_ENUMERATOR(_UndefinedRepresentation);

KELV_MIRRORED_ENUMERATOR(BigEndian);
KELV_MIRRORED_ENUMERATOR(LittleEndian);

KELV_MIRRORED_ENUMERATOR(Signed);
KELV_MIRRORED_ENUMERATOR(Unsigned);

KELV_MIRRORED_ENUMERATOR(Increasing);
KELV_MIRRORED_ENUMERATOR(Decreasing);
KELV_MIRRORED_ENUMERATOR(Varying);
KELV_MIRRORED_ENUMERATOR(Automatic);

KELV_MIRRORED_ENUMERATOR(noIncrement);
KELV_MIRRORED_ENUMERATOR(fixedIncrement);
KELV_MIRRORED_ENUMERATOR(listIncrement);

KELV_MIRRORED_ENUMERATOR(fnAutomatic);
KELV_MIRRORED_ENUMERATOR(fnFixed);
KELV_MIRRORED_ENUMERATOR(fnScientific);

KELV_MIRRORED_ENUMERATOR(intfIValue);
KELV_MIRRORED_ENUMERATOR(intfIBase);
KELV_MIRRORED_ENUMERATOR(intfIInteger);
KELV_MIRRORED_ENUMERATOR(intfIBoolean);
KELV_MIRRORED_ENUMERATOR(intfICommand);
KELV_MIRRORED_ENUMERATOR(intfIFloat);
KELV_MIRRORED_ENUMERATOR(intfIString);
KELV_MIRRORED_ENUMERATOR(intfIRegister);
KELV_MIRRORED_ENUMERATOR(intfICategory);
KELV_MIRRORED_ENUMERATOR(intfIEnumeration);
KELV_MIRRORED_ENUMERATOR(intfIEnumEntry);
KELV_MIRRORED_ENUMERATOR(intfIPort);

KELV_MIRRORED_ENUMERATOR(cbPostInsideLock);
KELV_MIRRORED_ENUMERATOR(cbPostOutsideLock);

KELV_MIRRORED_ENUMERATOR(ctParentNodes);
KELV_MIRRORED_ENUMERATOR(ctReadingChildren);
KELV_MIRRORED_ENUMERATOR(ctWritingChildren);
KELV_MIRRORED_ENUMERATOR(ctInvalidatingChildren);
KELV_MIRRORED_ENUMERATOR(ctDependingNodes);
KELV_MIRRORED_ENUMERATOR(ctTerminalNodes);
KELV_MIRRORED_ENUMERATOR(ctValueChildren);

#undef KELV_MIRRORED_ENUMERATOR
