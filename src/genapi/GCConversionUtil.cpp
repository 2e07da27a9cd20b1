/*
 * Translates strings, string lists and version numbers between the library's types and the
 * engine's, in both directions, by building values of the target type. The functions keep no
 * state. For strings there are two forms with the same result: one returns it, the other replaces
 * the destination.
 */
#include "genapi/GCConversionUtil.h"

namespace Kelvorane::GenApi {

GenICam::gcstring GCConversionUtil::ConvertToKelvGCString(gcengine::gcstring source) {
  // A source holding "ab", a zero and "cd" arrives as "ab", since c_str() is read up to the first
  // zero.
  return GenICam::gcstring(source.c_str());
}

gcengine::gcstring GCConversionUtil::ConvertToGenICamGCString(GenICam::gcstring source) {
  return gcengine::gcstring(source.c_str());
}

void GCConversionUtil::GetKelvGCString(gcengine::gcstring source, GenICam::gcstring& destination) {
  destination = GenICam::gcstring(source.c_str());
}

void GCConversionUtil::GetGenICamGCString(GenICam::gcstring source, gcengine::gcstring& destination) {
  destination = gcengine::gcstring(source.c_str());
}

void GCConversionUtil::ConvertToKelvGCStringVector(gcengine::gcstring_vector source,
                                                   GenICam::gcstring_vector& destination) {
  // Room for old and new entries together: with 2 entries present and 3 to add, 5 are reserved, so
  // the loop need not reallocate.
  destination.reserve(destination.size() + source.size());
  for (const auto& text : source) destination.push_back(GenICam::gcstring(text.c_str()));
}

void GCConversionUtil::ConvertToGenICamGCStringVector(GenICam::gcstring_vector source,
                                                      gcengine::gcstring_vector& destination) {
  destination.reserve(destination.size() + source.size());
  for (auto it = source.begin(); it != source.end(); ++it) destination.emplace_back(it->c_str());
}

void GCConversionUtil::ConvertToKelvVersion_t(gcengine::Version_t source, GenICam::Version_t& destination) {
  // The two version structs are unrelated types, hence the copy field by field.
  destination.Major = source.Major;
  destination.Minor = source.Minor;
  destination.SubMinor = source.SubMinor;
}

void GCConversionUtil::ConvertToGenICamVersion_t(GenICam::Version_t source, gcengine::Version_t& destination) {
  destination.Major = source.Major;
  destination.Minor = source.Minor;
  destination.SubMinor = source.SubMinor;
}

}  // namespace Kelvorane::GenApi
