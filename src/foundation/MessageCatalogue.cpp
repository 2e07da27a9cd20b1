/*
 * Builds the texts of the library's error messages. Fixed English pieces go through TranslateText,
 * which asks the global locale for a translation, and the builders join the results with names and
 * numbers that are inserted untranslated; a few connecting words are plain literals. Numeric
 * settings are turned into names by table lookup, and a macro generates the builders that report
 * integer values. Nothing is cached, so a change of the global locale shows in the next message
 * built. TranslateFormat is the variant for printf formats, where a translation must not change
 * the arguments consumed.
 */
#include "foundation/MessageCatalogue.h"

#include <boost/locale/message.hpp>
#include <initializer_list>
#include <locale>
#include <vector>

#include "foundation/NumberText.h"

namespace Kelvorane {

// Null and empty input give an empty string without a lookup. The English text itself is the
// lookup key, and Boost.Locale falls back to it when the catalogue has no entry.
std::string TranslateText(const char* text) {
  if (text == nullptr || *text == '\0') return std::string();
  const std::locale locale;  // copy of the global locale
  if (std::has_facet<boost::locale::message_format<char>>(locale)) {
    return boost::locale::translate(text).str(locale);
  }
  // Without a Boost message facet in the global locale the text is returned untranslated, reduced
  // to the byte values 1 to 126. A UTF-8 "5 µm" becomes "5 m", because both bytes of the µ are
  // above 126.
  std::string result;
  for (const char* p = text; *p; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 1 && byte <= 126) result += *p;
  }
  return result;
}

namespace {
// The conversion specifications of a printf format, "%%" left out. A format with positional
// ("%1$d") specifications has no usable signature.
bool ConversionSignature(const std::string& format, std::vector<std::string>& out) {
  // Each entry put in `out` holds the length modifiers, any "*" and the conversion letter, which
  // together decide the arguments read. "%-5.2lf" gives "lf", and "%*d" gives "*d" because the
  // star takes an int argument of its own. A letter outside this list and the modifiers below
  // makes the whole format unusable.
  static const std::string kConversions = "diouxXeEfFgGaAcspn";
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      // Steps over the second percent sign, which would otherwise be read as the start of a
      // specification: "100%% %s" yields just "s".
      ++i;
      continue;
    }
    std::string spec;
    size_t j = i + 1;
    for (; j < format.size(); ++j) {
      const char c = format[j];
      if (c == '$') return false;
      if (c == '*' || c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't') {
        spec += c;
      } else if (kConversions.find(c) != std::string::npos) {
        spec += c;
        // Flags, width digits and precision are accepted but not recorded, since they change the
        // layout and not the arguments. A translation may therefore use "%5d" for "%d".
        break;
      } else if (!(c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || c == '\'' || (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    // The text ended before a conversion letter was found, as in "100%".
    if (j == format.size()) return false;
    out.push_back(spec);
    // Resumes at the conversion letter; the loop's increment then moves past it.
    i = j;
  }
  return true;
}
}  // namespace

// Returns the translation only if its conversions equal those of the literal in number, kind and
// order; otherwise printf would read its arguments with the wrong types. "%s: %d" translated as
// "%d: %s" is rejected and the literal is returned. The comparison is textual, so "%i" for "%d" is
// rejected too. A literal that has no usable signature itself is returned unchanged, and null
// gives an empty string.
std::string TranslateFormat(const char* literalFormat) {
  const std::string literal = literalFormat ? literalFormat : "";
  std::string translated = TranslateText(literalFormat);
  std::vector<std::string> wanted, got;
  if (!ConversionSignature(literal, wanted) || !ConversionSignature(translated, got) || wanted != got) {
    return literal;
  }
  return translated;
}

namespace {
// Each argument is a complete lookup key, including its leading and trailing spaces. Changing one
// character of a piece, or splitting it differently, detaches it from its catalogue entry.
std::string T(const char* piece) { return TranslateText(piece); }
}  // namespace

std::string GetNullPointerMessage() { return T("NULL pointer dereferenced."); }
std::string GetTimeoutMessage() { return T("Timeout error."); }
std::string GetNotOverloadedMessage() {
  return T("Error function needs to be overloaded for specific interface type.");
}
std::string GetNotImplementedMessage() { return T("Error function has not been implemented."); }
std::string GetFileWriteFailedMessage() { return T("Failed to write file."); }
std::string GetImageNotInitializedMessage() { return T("The image is not initialized."); }
std::string GetConversionNotSupportedMessage() {
  return T("The input pixel format is not supported for conversion to the desired output format.");
}
std::string GetBayerTileNotRecognizedMessage() { return T("The Bayer tile pattern was not recognized."); }
std::string GetColorProcessingNotRecognizedMessage() {
  return T("The selected color processing method was not recognized.");
}
std::string GetPixelFormatNamespaceMessage() { return T("Unsupported pixel format namespace."); }
std::string GetCameraRemovedMessage() { return T("Camera has been removed from the list and is no longer valid."); }
std::string GetCameraWrongSubnetMessage() { return T("Camera is on a wrong subnet."); }
std::string GetCameraNotAccessibleMessage() { return T("Camera is not accessible."); }
std::string GetCameraInUpdaterModeMessage() { return T("Camera is in updater mode."); }
std::string GetCameraNotU3VMessage() { return T("Camera is not communicating in U3V protocol."); }
std::string GetSystemNotInitializedMessage() { return T("System instance has not been initialized."); }
std::string GetInvalidUserBufferMessage() { return T("Invalid user buffer parameters."); }
std::string GetUserBufferNotInitializedMessage() { return T("The user memory buffer has not been initialized."); }
std::string GetValueNotCalculatedMessage() { return T("Value not calculated until acquisition start."); }
std::string GetNormalizeFormatMessage() {
  return T(
      "The source image cannot be normalized to the specified output pixel format. Source "
      "and destination pixel format must be of the same type, ex Mono8 to Mono8s to Mono16");
}
std::string GetNormalizeRangeMessage() {
  return T(
      "The min and max must be in the value range of the destination pixel format's data "
      "type, where the min is less than the max.");
}
std::string GetUnsupportedDataRangeMessage() { return T("Unsupported source data range provided."); }
std::string GetReconnectDeviceMessage() { return T("Please try reconnecting the device."); }
std::string GetInterfaceRemovedMessage() {
  return T("Interface has been removed from the list and is no longer valid.");
}
std::string GetCameraInitializedMessage() {
  return "Operation cannot be performed while camera is initialized. Try deinitializing the "
         "camera.";
}

// The sentence is translated as a piece and the name is added afterwards, so a translation cannot
// move the name: "pImage" gives "Parameter is not initialized. pImage is NULL."
std::string GetParameterNotInitializedMessage(const std::string& name) {
  return T("Parameter is not initialized. ") + name + " is NULL.";
}
std::string GetParameterAlreadySetMessage(const std::string& name) {
  return T("Parameter is already set. ") + name + " was expected to be NULL.";
}
// The translated piece starts with the space that separates it from the prefix, so "Load:" and
// "width" give "Load: Invalid parameter width."
std::string GetInvalidParameterMessage(const std::string& prefix, const std::string& name) {
  return prefix + T(" Invalid parameter ") + name + ".";
}
std::string GetWrongImagePixelFormatMessage(const std::string& which, const std::string& expected) {
  return T("The image pixel format for the ") + which + T(" image is incorrect. Expected pixel format: ") + expected;
}
std::string GetFileOpenFailedMessage(const std::string& path) { return T("Failed to open file ") + path + "."; }
std::string GetFileWriteFailedMessage(const std::string& path) { return T("Failed to write file ") + path + "."; }
// No separator is added here, so the prefix has to bring its own trailing space.
std::string GetImageFormatNotSupportedMessage(const std::string& prefix) {
  return prefix + T("The image format is not supported.");
}
std::string GetInvalidHandleMessage(const std::string& typeName) {
  return T("Invalid handle of type ") + typeName + ".";
}
std::string GetIppCallFailedMessage(const std::string& function) {
  return T("Failed on IPP call to ") + function + ".";
}
std::string GetIppCallFailedMessage(const std::string& function, int status) {
  return T("Failed on IPP call to ") + function + "status: " + detail::FormatLocaleNumber(status) + ".";
}
// The destination is the first argument although the text names the source first. Both are
// strings, so swapped arguments compile without complaint.
std::string GetPixelFormatMismatchMessage(const std::string& destination, const std::string& source) {
  return T("The source and destination pixel format do not match. Source: ") + source + T(", Destination: ") +
         destination + ".";
}
std::string GetInterfaceUpdateFailedMessage(const std::string& interfaceId, const std::string& error) {
  return T("Could not update interface with ID: ") + interfaceId + ". Error: " + error + ".";
}
std::string GetImageDecodingFailedMessage(const std::string& detail) {
  return T("Error decoding image : ") + detail + ".";
}
// "too large" and "too small" are looked up as keys of their own, between the two halves of the
// sentence.
std::string GetScalingFactorMessage(bool tooLarge) {
  return T("The provided scaling factor would result in image dimensions ") + T(tooLarge ? "too large" : "too small") +
         T(" to store in an image. Please select a different scaling factor.");
}
std::string GetUnsupportedImageDataMessage(const std::string& name) {
  return T("Invalid parameter ") + name + T(". Please provide an image with data of type char, short or float.");
}
std::string GetInvalidCustomCCMMessage(const std::string& codeText) {
  return T("The custom CCM code provided ") + codeText +
         T(" does not contain a valid CCM. Please verify the input or contact support for a "
           "valid custom CCM.");
}
// The current size comes before the expected one, width before height; all four share a type, so
// the compiler does not catch a mix-up. With prefix "Resize:" and 64, 48, 128, 96 the text reads
// "Resize: Current image W x H = 64 x 48. Expected image W x H = 128 x 96."
std::string GetImageSizeMismatchMessage(const std::string& prefix, uint64_t currentWidth, uint64_t currentHeight,
                                        uint64_t expectedWidth, uint64_t expectedHeight) {
  using detail::FormatLocaleNumber;
  return prefix + " Current image W x H = " + FormatLocaleNumber(currentWidth) + " x " +
         FormatLocaleNumber(currentHeight) + ". Expected image W x H = " + FormatLocaleNumber(expectedWidth) + " x " +
         FormatLocaleNumber(expectedHeight) + ".";
}

namespace {
// The value is the position in the list, so entries must stay in the numeric order of the setting
// they name, and a new one belongs at the end. Negative values and values past the list give the
// `unknown` text instead of reading outside it. The chosen text is copied into the returned string
// before the temporary list goes away.
std::string EnumText(int value, std::initializer_list<const char*> texts, const char* unknown) {
  if (value < 0 || static_cast<size_t>(value) >= texts.size()) return unknown;
  return *(texts.begin() + value);
}
}  // namespace

// 3 gives "JPEG" and 7 gives "RAW"; 8 and -1 both give "UNKNOWN FILE FORMAT".
std::string ImageFileFormatToString(int fileFormat) {
  return EnumText(fileFormat, {"PGM", "PPM", "BMP", "JPEG", "JPEG2000", "TIFF", "PNG", "RAW"}, "UNKNOWN FILE FORMAT");
}
std::string CCMColorTemperatureToString(int temperature) {
  return EnumText(temperature,
                  {"TUNGSTEN_2800K", "WARM_FLUORESCENT_3000K", "COOL_FLUORESCENT_4000K", "SUNNY_5000K", "CLOUDY_6500K",
                   "SHADE_8000K"},
                  "UNKNOWN COLOR TEMPERATURE");
}
std::string CCMTypeToString(int type) { return EnumText(type, {"LINEAR", "ADVANCED"}, "UNKNOWN CCM TYPE"); }
// With a single entry, 0 is the one value that has a name.
std::string CCMSensorToString(int sensor) { return EnumText(sensor, {"IMX250"}, "UNKNOWN CCM SENSOR"); }
std::string CCMColorSpaceToString(int colorSpace) {
  return EnumText(colorSpace, {"OFF", "sRGB"}, "UNKNOWN COLOR SPACE");
}
std::string CCMApplicationToString(int application) {
  return EnumText(application, {"CCM_APPLICATION_GENERIC", "CCM_APPLICATION_MICROSCOPY"}, "UNKNOWN CCM APPLICATION");
}

std::string GetPixelFormatMinMaxMessage(const std::string& pixelFormatName) {
  return T("Cannot determine the min/max of pixel format: ") + pixelFormatName + ".";
}
// Takes the source first, the reverse of GetPixelFormatMismatchMessage.
std::string GetConversionFailedMessage(const std::string& sourceName, const std::string& destinationName) {
  return T("Error converting source image from pixel format ") + sourceName + T(" to destination image pixel format ") +
         destinationName + ".";
}
std::string GetColorCorrectionNotSupportedMessage(const std::string& sourceName, const std::string& destinationName) {
  return T("Color correction from ") + sourceName + " to " + destinationName + " is currently not supported.";
}
// A format number outside the table still produces a message, with "UNKNOWN FILE FORMAT" in place
// of the name.
std::string GetFileFormatNotSavedMessage(int fileFormat) {
  return T("The specified file format could not be saved. Incorrect format ") + ImageFileFormatToString(fileFormat) +
         ".";
}
std::string GetSaveFormatNotSupportedMessage(const std::string& pixelFormatName, int fileFormat) {
  return T("Saving image of pixel format ") + pixelFormatName + T(" to output image format ") +
         ImageFileFormatToString(fileFormat) + " is not supported.";
}
std::string GetFreeImageSaveFailedMessage(const std::string& pixelFormatName, int fileFormat, const std::string& path) {
  return T("Failed calling FreeImage to save image with pixel format ") + pixelFormatName +
         T(" to output image format ") + ImageFileFormatToString(fileFormat) + T(" at ") + path + ".";
}
// All five settings are plain ints, so their order matters: 0, 1, 3, 1, 0 prints IMX250, ADVANCED,
// SUNNY_5000K, sRGB and CCM_APPLICATION_GENERIC. A value without a name prints its "UNKNOWN" text,
// which keeps the rest of the combination readable.
std::string GetCCMSettingsNotSupportedMessage(int sensor, int type, int temperature, int colorSpace, int application) {
  return T("The following combination of CCMSettings ") + " Sensor: " + CCMSensorToString(sensor) +
         " Type: " + CCMTypeToString(type) + " ColorTemperature: " + CCMColorTemperatureToString(temperature) +
         " ColorSpace: " + CCMColorSpaceToString(colorSpace) + " Application: " + CCMApplicationToString(application) +
         T(" is currently not supported.");
}

namespace {
// Keeps the value in its own type up to FormatLocaleNumber, so a uint64_t is not narrowed on the
// way here.
template <typename V>
std::string N(V value) {
  return detail::FormatLocaleNumber(value);
}
}  // namespace

// Defines six builders for one integer type as ordinary overloads. They only format: the caller
// has already made the check that failed. The "NotAbove" and "NotBelow" limits are worded as
// exclusive, so "gain" with value 0 and limit 0 gives "Invalid parameter. gain = 0 Expected value
// > 0." The prefix of the first two is joined without a separator. Comments inside the body would
// have to respect the line continuations.
#define KELV_VALUE_BUILDERS(V)                                                                                       \
  std::string GetInvalidParameterValueMessage(const std::string& prefix, const std::string& name, V value) {         \
    return prefix + T("Invalid parameter ") + name + " = " + N(value) + ".";                                         \
  }                                                                                                                  \
  std::string GetUnexpectedParameterValueMessage(const std::string& prefix, const std::string& name, V value,        \
                                                 V expected) {                                                       \
    return prefix + T("Invalid parameter ") + name + " = " + N(value) + " Expected value = " + N(expected) + ".";    \
  }                                                                                                                  \
  std::string GetParameterNotAboveMessage(const std::string& name, V value, V limit) {                               \
    return T("Invalid parameter. ") + name + " = " + N(value) + " Expected value" + " > " + N(limit) + ".";          \
  }                                                                                                                  \
  std::string GetParameterNotBelowMessage(const std::string& name, V value, V limit) {                               \
    return T("Invalid parameter. ") + name + " = " + N(value) + " Expected value" + " < " + N(limit) + ".";          \
  }                                                                                                                  \
  std::string GetUnexpectedEnumValueMessage(const std::string& name, V value, V expected) {                          \
    return T("Invalid enum ") + name + " = " + N(value) + " Expected value = " + N(expected) + ".";                  \
  }                                                                                                                  \
  std::string GetEnumOutOfRangeMessage(const std::string& name, V value, V low, V high) {                            \
    return T("Invalid enum ") + name + " = " + N(value) + " Expected range from " + N(low) + " to " + N(high) + "."; \
  }
// Value and limit must have the same one of these three types: a uint32_t value with an int32_t
// limit matches no overload best and is ambiguous, and so is an int64_t value. Each expansion is a
// run of complete function definitions, so no semicolon follows.
KELV_VALUE_BUILDERS(uint32_t)
KELV_VALUE_BUILDERS(int32_t)
KELV_VALUE_BUILDERS(uint64_t)
#undef KELV_VALUE_BUILDERS

}  // namespace Kelvorane
