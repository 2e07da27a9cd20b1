#pragma once
// The catalogue of user-facing message texts (internal).
//
// Fixed wording passes, piece by piece, through TranslateText (boost.locale, default domain,
// global locale of the moment); arguments are joined untranslated. Without a boost.locale
// message facet a piece passes unchanged except that bytes of value 127 and above are removed.
//
// The builders that name pixel formats or colour-correction settings take names and plain
// enumeration values, so that this unit needs none of the image types: callers pass
// PixelFormatEnumToSymbolicName(format) (the converter's ConvertSupport::ConversionFailed does so),
// and ImageFileFormat and the CCM enumerations, plain enums, convert to int unchanged.

#include <cstdint>
#include <string>

namespace Kelvorane {

std::string TranslateText(const char* text);

// A printf format through the translation step. The translation is used only when its
// conversion specifications are the literal's, in the same order; otherwise the literal is.
std::string TranslateFormat(const char* literalFormat);

// Without arguments.
std::string GetNullPointerMessage();
std::string GetTimeoutMessage();
std::string GetNotOverloadedMessage();
std::string GetNotImplementedMessage();
std::string GetFileWriteFailedMessage();
std::string GetImageNotInitializedMessage();
std::string GetConversionNotSupportedMessage();
std::string GetBayerTileNotRecognizedMessage();
std::string GetColorProcessingNotRecognizedMessage();
std::string GetPixelFormatNamespaceMessage();
std::string GetCameraRemovedMessage();
std::string GetCameraWrongSubnetMessage();
std::string GetCameraNotAccessibleMessage();
std::string GetCameraInUpdaterModeMessage();
std::string GetCameraNotU3VMessage();
std::string GetSystemNotInitializedMessage();
std::string GetInvalidUserBufferMessage();
std::string GetUserBufferNotInitializedMessage();
std::string GetValueNotCalculatedMessage();
std::string GetNormalizeFormatMessage();
std::string GetNormalizeRangeMessage();
std::string GetUnsupportedDataRangeMessage();
std::string GetReconnectDeviceMessage();
std::string GetInterfaceRemovedMessage();
std::string GetCameraInitializedMessage();  // never translated

// With text arguments.
std::string GetParameterNotInitializedMessage(const std::string& name);
std::string GetParameterAlreadySetMessage(const std::string& name);
std::string GetInvalidParameterMessage(const std::string& prefix, const std::string& name);
std::string GetWrongImagePixelFormatMessage(const std::string& which, const std::string& expected);
std::string GetFileOpenFailedMessage(const std::string& path);
std::string GetFileWriteFailedMessage(const std::string& path);
std::string GetImageFormatNotSupportedMessage(const std::string& prefix);
std::string GetInvalidHandleMessage(const std::string& typeName);
std::string GetIppCallFailedMessage(const std::string& function);
std::string GetIppCallFailedMessage(const std::string& function, int status);
// Destination first, source second.
std::string GetPixelFormatMismatchMessage(const std::string& destination, const std::string& source);
std::string GetInterfaceUpdateFailedMessage(const std::string& interfaceId, const std::string& error);
std::string GetImageDecodingFailedMessage(const std::string& detail);
std::string GetScalingFactorMessage(bool tooLarge);
std::string GetUnsupportedImageDataMessage(const std::string& name);
std::string GetInvalidCustomCCMMessage(const std::string& codeText);
// Never translated.
std::string GetImageSizeMismatchMessage(const std::string& prefix, uint64_t currentWidth, uint64_t currentHeight,
                                        uint64_t expectedWidth, uint64_t expectedHeight);

// Enumeration texts (never translated).
std::string ImageFileFormatToString(int fileFormat);
std::string CCMColorTemperatureToString(int temperature);
std::string CCMTypeToString(int type);
std::string CCMSensorToString(int sensor);
std::string CCMColorSpaceToString(int colorSpace);
std::string CCMApplicationToString(int application);

// Builders over pixel-format names (the text of PixelFormatEnumToSymbolicName) and plain
// enumeration values.
std::string GetPixelFormatMinMaxMessage(const std::string& pixelFormatName);
std::string GetConversionFailedMessage(const std::string& sourceName, const std::string& destinationName);
std::string GetColorCorrectionNotSupportedMessage(const std::string& sourceName, const std::string& destinationName);
std::string GetFileFormatNotSavedMessage(int fileFormat);
std::string GetSaveFormatNotSupportedMessage(const std::string& pixelFormatName, int fileFormat);
std::string GetFreeImageSaveFailedMessage(const std::string& pixelFormatName, int fileFormat, const std::string& path);
std::string GetCCMSettingsNotSupportedMessage(int sensor, int type, int temperature, int colorSpace, int application);

// Value-typed builders, each for unsigned and signed 32-bit values.
#define KELV_VALUE_BUILDERS(V)                                                                                \
  std::string GetInvalidParameterValueMessage(const std::string& prefix, const std::string& name, V value);   \
  std::string GetUnexpectedParameterValueMessage(const std::string& prefix, const std::string& name, V value, \
                                                 V expected);                                                 \
  std::string GetParameterNotAboveMessage(const std::string& name, V value, V limit);                         \
  std::string GetParameterNotBelowMessage(const std::string& name, V value, V limit);                         \
  std::string GetUnexpectedEnumValueMessage(const std::string& name, V value, V expected);                    \
  std::string GetEnumOutOfRangeMessage(const std::string& name, V value, V low, V high);
KELV_VALUE_BUILDERS(uint32_t)
KELV_VALUE_BUILDERS(int32_t)
KELV_VALUE_BUILDERS(uint64_t)
#undef KELV_VALUE_BUILDERS

}  // namespace Kelvorane
