/*
 * Turns text into the simulator's cameras, interfaces, fault rules and run-time options.
 * LoadConfig picks the file or the built-in defaults, ReadRegularFile fetches the bytes, and
 * ParseConfig builds a complete Config or reports the line that stopped it. Options in a file are
 * tried on a throw-away object and stored as text; parsing does not apply them. Live options sit
 * in atomics that other threads can read without a lock, while the text options share one mutex
 * and long sleeps use another together with a generation counter.
 */
#include "Config.h"

#include "CompressedPayload.h"
#include "Faults.h"
#include "PixelPattern.h"

#include <gentl/GenTLDefs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace norq::sim {
namespace {

// Carriage return counts as blank, so a file with CRLF line ends parses like one with LF. A string
// of blanks only gives an empty string.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The minus sign is
// refused by hand because strtoull accepts it and would turn "-1" into the largest value without
// setting errno. `out` is written only on success.
bool ParseUnsigned(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || text[0] == '-') return false;
  *out = v;
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  if (text == "1" || text == "true" || text == "on" || text == "yes") return *out = true, true;
  if (text == "0" || text == "false" || text == "off" || text == "no") return *out = false, true;
  return false;
}

// Accepts names and numeric codes mixed, separated by commas or blanks, and keeps their order and
// any duplicates. An uncompressed format is tried before a compressed one. An empty list fails,
// and after a failure `out` holds the formats read before the bad word.
bool ParsePixelFormats(const std::string& text, std::vector<uint64_t>* out) {
  std::string list = text;
  for (char& c : list) {
    if (c == ',') c = ' ';
  }
  std::istringstream words(list);
  std::string word;
  out->clear();
  while (words >> word) {
    uint64_t code = 0;
    const bool numeric = ParseUnsigned(word, &code);
    if (const PixelLayout* layout = numeric ? FindPixelFormat(code) : FindPixelFormat(word)) {
      out->push_back(layout->pfnc);
    } else if (const CompressedFormat* compressed = numeric ? FindCompressedFormat(code) : FindCompressedFormat(word)) {
      out->push_back(compressed->pfnc);
    } else {
      return false;
    }
  }
  return !out->empty();
}

// For names written in the code only: the lookup result is dereferenced unchecked, so each name
// must be one FindPixelFormat knows. Compressed formats are not searched here.
std::vector<uint64_t> Formats(std::initializer_list<const char*> names) {
  std::vector<uint64_t> codes;
  for (const char* n : names) codes.push_back(FindPixelFormat(n)->pfnc);
  return codes;
}

}  // namespace

// GenTL event types by name, for "refuse_event".
bool ParseEventType(const std::string& text, int32_t* type) {
  static const std::pair<const char*, int32_t> kNames[] = {
      {"EVENT_ERROR", EVENT_ERROR},
      {"EVENT_NEW_BUFFER", EVENT_NEW_BUFFER},
      {"EVENT_FEATURE_INVALIDATE", EVENT_FEATURE_INVALIDATE},
      {"EVENT_FEATURE_CHANGE", EVENT_FEATURE_CHANGE},
      {"EVENT_REMOTE_DEVICE", EVENT_REMOTE_DEVICE},
      {"EVENT_MODULE", EVENT_MODULE},
      {"EVENT_DEVICE_ARRIVAL_REMOVAL", NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL},
      {"EVENT_INTERFACE_ARRIVAL_REMOVAL", NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL},
  };
  for (const auto& [name, value] : kNames) {
    if (text == name) return *type = value, true;
  }
  // -1 is the value that refuses no event type, the same as the default of refusedEvent.
  if (text == "none") return *type = -1, true;
  uint64_t number = 0;
  // Any other event type can be given by number, up to INT32_MAX so that the cast below keeps its
  // value and cannot yield -1.
  if (!ParseUnsigned(text, &number) || number > INT32_MAX) return false;
  *type = static_cast<int32_t>(number);
  return true;
}

// A GenTL error code: 0 or a negative number.
bool ParseCode(const std::string& text, int32_t* code) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test, since strtol returns 0 for it with `end` on the terminator,
  // which would pass as success. The INT32_MIN test matters where long has 64 bits.
  if (text.empty() || errno != 0 || *end != '\0' || v > 0 || v < INT32_MIN) return false;
  *code = static_cast<int32_t>(v);
  return true;
}

// The lambdas parse by kind and store into the slot they are given; the chain of keys below picks
// the lambda and the slot. ParseConfig also calls this on a temporary Options just to check a
// line, so any effect outside the object has to be limited to the global instance.
bool Options::Set(const std::string& key, const std::string& value) {
  bool flag = false;
  uint64_t number = 0;
  int32_t code = 0;
  auto count = [&](std::atomic<uint32_t>& slot) {
    if (!ParseUnsigned(value, &number) || number > UINT32_MAX) return false;
    slot = static_cast<uint32_t>(number);
    return true;
  };
  auto boolean = [&](std::atomic<bool>& slot) {
    if (!ParseBool(value, &flag)) return false;
    slot = flag;
    return true;
  };
  auto error = [&](std::atomic<int32_t>& slot) {
    if (!ParseCode(value, &code)) return false;
    slot = code;
    return true;
  };
  if (key == "refuse_readonly") return boolean(refuseReadOnly);
  if (key == "refuse_control") return boolean(refuseControl);
  if (key == "fail_acquisition_start") return error(failAcquisitionStart);
  if (key == "drop_every") return count(dropEvery);
  if (key == "truncate_every") return count(truncateEvery);
  if (key == "frame_delay_ms") return count(frameDelayMs) && frameDelayMs <= 10000;
  if (key == "fail_port_read") return error(failPortRead);
  if (key == "fail_port_write") return error(failPortWrite);
  if (key == "log_level_unwritten") return boolean(logLevelUnwritten);
  if (key == "call_log") return boolean(callLog);
  if (key == "device_is_updater") return boolean(deviceIsUpdater);
  if (key == "device_wrong_subnet") return boolean(deviceWrongSubnet);
  if (key == "device_u3v_protocol") return boolean(deviceU3VProtocol);
  if (key == "refuse_event") {
    if (!ParseEventType(value, &code)) return false;
    refusedEvent = code;
    return true;
  }
  // The size limit counts bytes. The lock pairs with the getters, which copy these strings while
  // another thread may be setting them.
  auto text = [&](std::string& slot, size_t maxSize) {
    if (value.size() > maxSize) return false;
    std::lock_guard lock(textMutex_);
    slot = value;
    return true;
  };
  // Passes the position of the matching name to `apply`, so the order of the names is part of the
  // meaning: for {"upper", "lower"}, "lower" gives 1. The match is exact and case-sensitive.
  auto choice = [&](std::initializer_list<const char*> names, auto&& apply) {
    int index = 0;
    for (const char* name : names) {
      if (value == name) return apply(index), true;
      ++index;
    }
    return false;
  };
  if (key == "url_slashes") return boolean(urlSlashes);
  if (key == "url_hex") return choice({"upper", "lower"}, [&](int i) { urlLowerHex = i == 1; });
  if (key == "url_schema_version") {
    // An empty value passes this test and removes the suffix again.
    if (value.find_first_not_of("0123456789.") != std::string::npos) return false;
    return text(urlSchemaVersion_, 32);
  }
  if (key == "url_file_dir") return text(urlFileDirectory_, 1024);
  if (key == "too_small_size") {
    return choice({"required", "given", "unchanged"}, [&](int i) {
      // Read by every info answer: only the module's own options change it (not a parse probe).
      if (this == &GlobalOptions()) TooSmallSize() = static_cast<TooSmallAnswer>(i);
    });
  }
  if (key == "chunk_records") {
    // The position is cast straight to ChunkRecordFault, so the names must stay in the enum's
    // order: "valid" is 0 (None), "wrapping" is 3 (Wrapping).
    return choice({"valid", "offset_past_end", "length_past_end", "wrapping", "zero_length", "overlapping"},
                  [&](int i) { chunkRecords = static_cast<ChunkRecordFault>(i); });
  }
  if (key == "scene") return choice({"pattern", "colour_bars"}, [&](int i) { colourScene = i == 1; });
  // Stores 5 or 6. The value 0, which leaves the build's own minor version in place, can't be
  // chosen here; Reset restores it.
  if (key == "gentl_version") return choice({"1.5", "1.6"}, [&](int i) { gentlMinor = i == 0 ? 5 : 6; });
  if (key == "buffer_parts") return choice({"0", "1"}, [&](int i) { bufferParts = static_cast<uint32_t>(i); });
  if (key == "open_access_status") {
    return choice({"5", "4"}, [&](int i) {
      openAccessStatus = i == 0 ? DEVICE_ACCESS_STATUS_OPEN_READWRITE : DEVICE_ACCESS_STATUS_BUSY;
    });
  }
  if (key == "port_device_info") return choice({"device", "refuse"}, [&](int i) { portDeviceInfo = i == 0; });
  if (key == "gone_device_answer") {
    return choice({"io", "timeout", "invalid_handle"}, [&](int i) {
      goneDeviceAnswer = static_cast<GoneDeviceAnswer>(i);
      // Store first, wake second: a call already waiting under the former answer ends its sleep
      // now instead of running out its full delay.
      WakeSleeps();
    });
  }
  if (key == "gone_device_delay_ms") {
    // The limit is one hour in milliseconds. The new delay is stored before the wake, an order
    // Sleep relies on.
    if (!ParseUnsigned(value, &number) || number > 3600000) return false;
    goneDeviceDelayMs = static_cast<uint32_t>(number);
    WakeSleeps();
    return true;
  }
  if (key == "dev_open_delay_ms") {
    if (!ParseUnsigned(value, &number) || number > 3600000) return false;
    devOpenDelayMs = static_cast<uint32_t>(number);
    WakeSleeps();
    return true;
  }
  if (key == "reopen_interface") return choice({"refuse", "same"}, [&](int i) { sameInterfaceHandle = i == 1; });
  if (key == "revoke_queued") return error(revokeQueued);
  if (key == "requeue") return choice({"refuse", "accept"}, [&](int i) { requeueAccepted = i == 1; });
  if (key == "info_before_init") return boolean(infoBeforeInit);
  if (key == "start_without_buffers") return error(startWithoutBuffers);
  if (key == "stop_when_stopped") return error(stopWhenStopped);
  if (key == "tl_id") return text(tlId_, 250);
  // In this last group a bad value fails the condition and drops through the remaining tests to
  // the final return false.
  if (key == "no_fill" && ParseBool(value, &flag)) return noFill = flag, true;
  if (key == "unthrottled" && ParseBool(value, &flag)) return unthrottled = flag, true;
  if (key == "kill_latch" && ParseBool(value, &flag)) return killLatch = flag, true;
  if (key == "jpeg12_colour" && ParseBool(value, &flag)) return jpeg12Colour = flag, true;
  if (key == "incomplete_every" && ParseUnsigned(value, &number) && number <= UINT32_MAX)
    return incompleteEvery = static_cast<uint32_t>(number), true;
  return false;
}

// The values repeat the member initialisers in the header, so a new option needs its default in
// both places. The atomics are reset one by one, not as a single step: a thread reading meanwhile
// can see some options reset and others not yet.
void Options::Reset() {
  noFill = false;
  unthrottled = false;
  killLatch = true;
  incompleteEvery = 0;
  jpeg12Colour = false;
  refuseReadOnly = refuseControl = false;
  failAcquisitionStart = 0;
  dropEvery = truncateEvery = frameDelayMs = 0;
  failPortRead = failPortWrite = 0;
  refusedEvent = -1;
  logLevelUnwritten = callLog = false;
  deviceIsUpdater = deviceWrongSubnet = false;
  deviceU3VProtocol = true;
  urlSlashes = true;
  urlLowerHex = false;
  if (this == &GlobalOptions()) TooSmallSize() = TooSmallAnswer::Required;
  gentlMinor = 0;
  bufferParts = 0;
  openAccessStatus = DEVICE_ACCESS_STATUS_OPEN_READWRITE;
  sameInterfaceHandle = requeueAccepted = infoBeforeInit = false;
  portDeviceInfo = true;
  revokeQueued = GC_ERR_RESOURCE_IN_USE;
  startWithoutBuffers = stopWhenStopped = 0;
  chunkRecords = ChunkRecordFault::None;
  colourScene = false;
  goneDeviceAnswer = GoneDeviceAnswer::Io;
  goneDeviceDelayMs = 200;
  devOpenDelayMs = 0;
  // Comes after both delays are stored, so that sleeping calls end and later ones use the
  // defaults.
  WakeSleeps();
  std::lock_guard lock(textMutex_);
  tlId_.clear();
  urlSchemaVersion_.clear();
  urlFileDirectory_.clear();
}

// The delay is taken by reference so that it is loaded under the lock, after the generation is
// noted. A setter stores the delay and then counts up the generation, so a change is either
// already in the loaded delay or ends this sleep. `stop` runs with sleepMutex_ held and must not
// call Sleep or WakeSleeps on this object; it is tested again only at a wake-up or at the end of
// the delay, so whoever makes it true should call WakeSleeps.
void Options::Sleep(const std::atomic<uint32_t>& delayMs, const std::function<bool()>& stop) {
  std::unique_lock lock(sleepMutex_);
  const uint64_t generation = sleepGeneration_;
  sleepWake_.wait_for(lock, std::chrono::milliseconds(delayMs.load()),
                      [&] { return sleepGeneration_ != generation || stop(); });
}

void Options::WakeSleeps() {
  {
    // Counting under the mutex closes the gap between a sleeper's test and its wait, where a
    // notification alone would be lost. The notification follows after the unlock, so woken
    // threads need not queue behind this one.
    std::lock_guard lock(sleepMutex_);
    ++sleepGeneration_;
  }
  sleepWake_.notify_all();
}

// Returns a copy made under the lock; a reference could change in the caller's hands at the next
// Set or Reset.
std::string Options::UrlSchemaVersion() const {
  std::lock_guard lock(textMutex_);
  return urlSchemaVersion_;
}

std::string Options::UrlFileDirectory() const {
  std::lock_guard lock(textMutex_);
  return urlFileDirectory_;
}

std::string Options::TlId() const {
  std::lock_guard lock(textMutex_);
  // Empty stands for "not overridden", so setting "tl_id" to an empty value brings back the
  // built-in ID.
  return tlId_.empty() ? std::string(NORQ_TL_ID) : tlId_;
}

namespace {

// The vendor is not set here and keeps the default of CameraSettings. The formats must be
// uncompressed ones, as Formats requires.
camera::CameraSettings MakeCamera(camera::Transport transport, std::string model, std::string serial,
                                  std::string userId, uint32_t width, uint32_t height,
                                  std::initializer_list<const char*> formats) {
  camera::CameraSettings c;
  c.transport = transport;
  c.model = std::move(model);
  c.serial = std::move(serial);
  c.deviceVersion = "1.0";
  c.userId = std::move(userId);
  c.sensorWidth = width;
  c.sensorHeight = height;
  c.pixelFormats = Formats(formats);
  c.frameRate = 30.0;
  return c;
}

}  // namespace

Config DefaultConfig() {
  Config config;
  config.cameras.push_back(MakeCamera(camera::Transport::GEV, "NORQ-M1280", "21000001", "mono", 1280, 1024,
                                      {"Mono8", "Mono10p", "Mono12p", "Mono16"}));
  config.cameras.push_back(
      MakeCamera(camera::Transport::U3V, "NORQ-C1920", "21000002", "colour", 1920, 1200,
                 {"BayerRG8", "BayerRG10p", "BayerRG12p", "BayerRG16", "RGB8", "BGR8", "YUV422_8_UYVY", "YCbCr422_8"}));
  // Placements are matched to cameras by index, so both vectors must have the same length.
  config.placements.assign(config.cameras.size(), CameraPlacement{});
  return config;
}

// Everything is gathered in `result` and moved to *config at the end, so a failure leaves the
// caller's Config untouched. The position in the file matters: before the first "camera" line a
// key is an interface, a fault or an option, after it a key of the latest camera.
bool ParseConfig(std::istream& in, Config* config, std::string* error) {
  Config result;
  std::string line;
  int lineNo = 0;
  camera::CameraSettings* current = nullptr;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    // A '#' starts a comment anywhere in a line, so no value can contain one.
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    // The first '=' splits the line; later ones belong to the value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    uint64_t number = 0;
    if (key == "camera") {
      result.cameras.emplace_back();
      // Must be taken anew for each camera, because emplace_back may move the vector's elements
      // and leave the former pointer dangling.
      current = &result.cameras.back();
      current->userId = value;
      current->model = "NORQ-SIM";
      // Default serials follow the camera's position: the first gets 21000001, the third 21000001
      // + 3 - 1 = 21000003.
      current->serial = std::to_string(21000001 + result.cameras.size() - 1);
      current->deviceVersion = "1.0";
      current->pixelFormats = Formats({"Mono8"});
      result.placements.emplace_back();
      result.placements.back().line = lineNo;
      continue;
    }
    if (current == nullptr && key == "interface") {
      std::istringstream words(value);
      std::string id, transport, extra;
      words >> id >> transport;
      // The last test succeeds if a third word is there, so "IF2 GEV extra" is refused.
      if (id.empty() || (transport != "GEV" && transport != "U3V") || (words >> extra))
        return fail("interface must be '<ID> GEV' or '<ID> U3V'");
      result.interfaces.push_back({id, transport == "GEV" ? camera::Transport::GEV : camera::Transport::U3V, lineNo});
      continue;
    }
    if (current == nullptr && key == "fault") {
      FaultRule rule;
      // The rule is parsed just to report a bad line here, with its number; the text itself is
      // what gets stored.
      if (!ParseFaultRule(value, &rule)) return fail("fault must be '<EntryPoint> <code> [after [count]]'");
      result.faults.push_back(value);
      continue;
    }
    if (current == nullptr) {  // options before the first camera
      // A fresh Options checks key and value without touching the live ones. The accepted pairs
      // keep their order in the file.
      Options probe;
      if (!probe.Set(key, value)) return fail("unknown option or bad value '" + key + "'");
      result.options.emplace_back(key, value);
      continue;
    }
    bool flag = false;
    // Inside a camera section this key names the interface to place the camera on. Whether such an
    // interface exists is not checked here.
    if (key == "interface") {
      if (value.empty()) return fail("interface needs an interface ID");
      result.placements.back().interfaceId = value;
    } else if (key == "plugged") {
      if (!ParseBool(value, &flag)) return fail("plugged must be 0 or 1");
      result.placements.back().plugged = flag;
    } else if (key == "transport") {
      if (value == "GEV")
        current->transport = camera::Transport::GEV;
      else if (value == "U3V")
        current->transport = camera::Transport::U3V;
      else
        return fail("transport must be GEV or U3V");
    } else if (key == "model" || key == "vendor" || key == "version") {
      // These texts end up in device IDs, descriptions and file names: keep them plain.
      if (value.empty() || value.size() > 60 ||
          value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._+-") !=
              std::string::npos)
        return fail(key + " must have 1 to 60 letters, digits, spaces or . _ + -");
      (key == "model" ? current->model : key == "vendor" ? current->vendor : current->deviceVersion) = value;
    } else if (key == "serial") {
      // The limit of ten digits keeps strtoull far from overflow; the comparison then refuses
      // ten-digit numbers that are too large, such as 3000000000. The serial is kept as text,
      // leading zeros included.
      if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::strtoull(value.c_str(), nullptr, 10) > 2147483647ull)
        return fail("serial must be a decimal number up to 2147483647");
      current->serial = value;
    } else if (key == "width" || key == "height") {
      if (!ParseUnsigned(value, &number) || number < 8 || number > 16384)
        return fail(key + " must be between 8 and 16384");
      (key == "width" ? current->sensorWidth : current->sensorHeight) = static_cast<uint32_t>(number);
    } else if (key == "pixel_formats") {
      // Replaces the Mono8 default rather than adding to it.
      if (!ParsePixelFormats(value, &current->pixelFormats)) return fail("unknown pixel format in '" + value + "'");
    } else if (key == "frame_rate") {
      char* end = nullptr;
      const double rate = std::strtod(value.c_str(), &end);
      // strtod also reads "nan" and "inf". The negated form refuses NaN, for which every
      // comparison is false, and the upper bound refuses infinity.
      if (end == value.c_str() || *end != '\0' || !(rate > 0.0 && rate <= 100000.0))
        return fail("frame_rate must be a number above 0");
      current->frameRate = rate;
    } else {
      return fail("unknown camera key '" + key + "'");
    }
  }
  // A file with options, interfaces or faults but no camera keeps them and gets the default
  // cameras, with placements rebuilt to match.
  if (result.cameras.empty()) {
    result.cameras = DefaultConfig().cameras;
    result.placements.assign(result.cameras.size(), CameraPlacement{});
  }
  *config = std::move(result);
  return true;
}

bool ParseCameraSettings(const std::string& text, camera::CameraSettings* settings, std::string* error) {
  std::string lines = "camera = added\n" + text;
  for (char& c : lines) {
    if (c == ';') c = '\n';
  }
  std::istringstream in(lines);
  Config config;
  if (!ParseConfig(in, &config, error)) return false;
  *settings = config.cameras.front();
  return true;
}

namespace {

// The whole of a file the producer reads. Only a regular file is read: it is opened without
// blocking (a pipe without a writer would stall GCInitLib for good), and a pipe, a device or a
// folder is refused before a byte is read. The error names the path.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot read " + path;
    return false;
  }
  struct stat info {};
  // Checks the open descriptor, not the path, so the file tested is the very one read below, even
  // if the path is replaced in between.
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file";
    return false;
  }
  text->clear();
  char chunk[4096];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal before it got any data is repeated; other errors end the loop
    // with ok false, and end of file (0) ends it with ok true.
    if (n < 0 && errno == EINTR) continue;
    ok = n >= 0;
    if (n <= 0) break;
    text->append(chunk, size_t(n));
  }
  ::close(fd);
  if (!ok) *error = "cannot read " + path;
  return ok;
}

}  // namespace

bool LoadConfig(Config* config, std::string* error) {
  const char* path = std::getenv("NORQSIM_CONFIG");
  // An empty variable counts as unset. `source` stays empty then, which marks the defaults.
  if (path == nullptr || *path == '\0') {
    *config = DefaultConfig();
    return true;
  }
  std::string text;
  if (!ReadRegularFile(path, &text, error)) return false;
  std::istringstream file(text);
  if (!ParseConfig(file, config, error)) {
    *error = std::string(path) + ": " + *error;
    return false;
  }
  // Set after parsing, since ParseConfig replaces the whole Config and would wipe it.
  config->source = path;
  return true;
}

}  // namespace norq::sim
