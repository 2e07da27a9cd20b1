#include "foundation/Logger.h"
#include "foundation/LockCheck.h"
#include "foundation/NumberText.h"
#include "foundation/RegularFile.h"

#include <log4cpp/Category.hh>
#include <log4cpp/Configurator.hh>
#include <log4cpp/PropertyConfigurator.hh>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <mutex>
#include <vector>

namespace CPPLogger {

namespace {

constexpr const char* kPropertyFiles[3] = {"./log4cpp.gentl.property", "./log4cpp.kelvorane.property",
                                           "./log4cpp.kelvoranenet.property"};

enum CategoryIndex {
  kGenTLCallback,
  kKelvoraneCallback,
  kKelvoraneNETCallback,
  kKelvoraneConsole,
  kGenTLConsole,
  kGenTL,
  kKelvorane,
  kKelvoraneNET,
  kCategoryCount
};
constexpr const char* kCategoryNames[kCategoryCount] = {"GenTLCallback",    "KelvoraneCallback", "KelvoraneNETCallback",
                                                        "KelvoraneConsole", "GenTLConsole",      "GenTL",
                                                        "Kelvorane",        "KelvoraneNET"};
constexpr int kAdditivityOrder[kCategoryCount] = {
    kGenTL,        kGenTLConsole,  kKelvorane,         kKelvoraneConsole,
    kKelvoraneNET, kGenTLCallback, kKelvoraneCallback, kKelvoraneNETCallback};
constexpr int kNoCategory = -1;
// Per source: console, callback, main.
constexpr int kSourceCategories[3][3] = {{kGenTLConsole, kGenTLCallback, kGenTL},
                                         {kKelvoraneConsole, kKelvoraneCallback, kKelvorane},
                                         {kNoCategory, kKelvoraneNETCallback, kKelvoraneNET}};

constexpr unsigned int kCallbackPriority = 700;

// Callback list: copy-on-write, so a walk holds its own snapshot and never blocks a change.
using CallbackList = std::vector<LogCallback>;
Kelvorane::detail::LibraryMutex& CallbackMutex() {
  static auto* m = new Kelvorane::detail::LibraryMutex("Logger::CallbackMutex");  // never destroyed: usable during exit
  return *m;
}
std::shared_ptr<const CallbackList>& CallbackStore() {
  static auto* list = new std::shared_ptr<const CallbackList>(std::make_shared<CallbackList>());
  return *list;
}
std::shared_ptr<const CallbackList> CallbackSnapshot() {
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(CallbackMutex());
  return CallbackStore();
}
std::atomic<bool> g_haveCallbacks{false};

enum class State { kRunning, kShutDown };
std::atomic<State> g_state{State::kRunning};
std::atomic<unsigned int> g_callbackPriority{kCallbackPriority};

thread_local int t_deliveryDepth = 0;
// Inside LogMessage's write of a callback category: the appender keeps the event here, and
// LogMessage hands it to the callbacks once log4cpp has released the category's appender lock.
thread_local std::vector<log4cpp::LoggingEvent>* t_collected = nullptr;

// Calls each callback of the list in order with the event; nested messages skip the callback
// categories meanwhile.
void RunCallbacks(const log4cpp::LoggingEvent& event) {
  const auto callbacks = CallbackSnapshot();
  ++t_deliveryDepth;
  struct Leave {
    ~Leave() { --t_deliveryDepth; }
  } leave;
  for (LogCallback callback : *callbacks) {
    // A failing callback must not turn a log call (made anywhere, destructors included) into
    // an exception, nor keep the event from the next callback.
    try {
      callback(event);
    } catch (...) {
    }
  }
}

// Writes a callback category and then runs the callbacks for what its appender took, outside
// log4cpp's appender lock: a callback that waits for another thread never holds that lock, and
// a thread that logs never waits for another thread's callback.
void WriteCallbackCategory(log4cpp::Category& category, log4cpp::Priority::Value priority, const std::string& message) {
  std::vector<log4cpp::LoggingEvent> collected;
  std::vector<log4cpp::LoggingEvent>* const outer = t_collected;
  t_collected = &collected;
  struct Restore {
    std::vector<log4cpp::LoggingEvent>* outer;
    ~Restore() { t_collected = outer; }
  };
  {
    const Restore restore{outer};
    category.log(priority, message);
  }
  for (const log4cpp::LoggingEvent& event : collected) RunCallbacks(event);
}

}  // namespace

bool IsDeliveringLogEvent() { return t_deliveryDepth > 0; }

// ---- appender -------------------------------------------------------------------------

JUXAppender::JUXAppender() : JUXAppender("JUXAppender") {}
JUXAppender::JUXAppender(const std::string& name) : log4cpp::AppenderSkeleton(name) {}
void JUXAppender::close() {}
bool JUXAppender::requiresLayout() const { return true; }
void JUXAppender::setLayout(log4cpp::Layout* layout) { m_layout = layout; }

void JUXAppender::_append(const log4cpp::LoggingEvent& event) {
  if (g_state.load() != State::kRunning) return;
  // Written by LogMessage: kept for it, which runs the callbacks once the appender lock is
  // released. A write made to the category directly runs them here.
  if (t_collected != nullptr) {
    try {
      t_collected->push_back(event);
    } catch (...) {
      // Out of memory: the event is dropped.
    }
    return;
  }
  RunCallbacks(event);
}

// ---- configuration ----------------------------------------------------------------------

namespace detail {

bool CheckPropertyLine(const std::string& line) {
  const auto open = line.find("$(");
  if (open == std::string::npos) return true;
  return line.find(')', open) == std::string::npos;
}

namespace {
// log4cpp 1.1.3 configures only from a file: hand it a private temporary copy.
void ConfigureFromText(const std::string& text) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
  path += "/kelvorane-log4cpp-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());  // created with mode 0600
  if (fd < 0) return;
  const std::string file(name.data());
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (written == text.size()) {
    try {
      log4cpp::PropertyConfigurator::configure(file);
    } catch (const log4cpp::ConfigureFailure& failure) {
      std::cout << "Configure Problem!!! " << failure.what() << std::endl;
    } catch (const std::exception& failure) {
      std::cout << "Configure Problem!!! " << failure.what() << std::endl;
    }
  }
  ::unlink(file.c_str());
}
}  // namespace

void ConfigureLoggingFromFile(const std::string& fileName) {
  if (fileName.empty()) return;
  // Opened without blocking: a pipe without a writer named like the file would stall the first
  // library call for good. A missing file leaves the defaults, as before.
  bool notRegular = false;
  const int fd = Kelvorane::detail::OpenRegularFile(fileName, &notRegular);
  if (fd < 0) {
    if (notRegular) std::cout << "Configure Problem!!! " << fileName << ": not a regular file." << std::endl;
    return;
  }
  std::string content;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  std::istringstream in(content);
  // Bytes are copied unchanged; every line ends with "\n" in the copy.
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#' && !CheckPropertyLine(line)) {
      std::cout << "Configure Problem!!! Environment variable not found." << std::endl;
      return;
    }
    text += line;
    text += '\n';
  }
  ConfigureFromText(text);
}

}  // namespace detail

// ---- the service ------------------------------------------------------------------------

Logger::Logger(int source) {
  if (source >= 0 && source < 3) detail::ConfigureLoggingFromFile(kPropertyFiles[source]);
  for (int i = 0; i < kCategoryCount; ++i) {
    m_categories[i] = &log4cpp::Category::getInstance(kCategoryNames[i]);
  }
  for (int index : kAdditivityOrder) m_categories[index]->setAdditivity(false);
  for (int i = kGenTLCallback; i <= kKelvoraneNETCallback; ++i) {
    m_categories[i]->setPriority(kCallbackPriority);
  }
  for (auto& appender : m_appenders) {
    appender = new JUXAppender();
    appender->setThreshold(kCallbackPriority);
  }
  for (int i = 0; i < 3; ++i) m_categories[kGenTLCallback + i]->addAppender(*m_appenders[i]);
}

Logger& GetLogger(int source) {
  // Built once and never destroyed, so nothing is torn down twice at exit and late
  // messages (from objects destroyed during exit) find a sleeping service.
  static Logger* service = [source] {
    auto* logger = new Logger(source);
    std::atexit(ShutdownLogging);
    return logger;
  }();
  return *service;
}

void Logger::LogMessage(unsigned int priority, int source, const std::string& message) {
  if (source < 0 || source > 2) return;
  if (g_state.load() != State::kRunning) return;
  const auto p = static_cast<log4cpp::Priority::Value>(priority);
  const bool toCallbacks = g_haveCallbacks.load() && !IsDeliveringLogEvent();
  for (int slot = 0; slot < 3; ++slot) {
    const int index = kSourceCategories[source][slot];
    if (index == kNoCategory) continue;
    if (slot == 1 && !toCallbacks) continue;
    log4cpp::Category& category = *m_categories[index];
    if (!category.isPriorityEnabled(p)) continue;
    if (slot == 1) {
      WriteCallbackCategory(category, p, message);
    } else {
      category.log(p, message);
    }
  }
}

void Logger::LogMessage(unsigned int priority, int source, uint32_t value) {
  LogMessage(priority, source, Kelvorane::detail::FormatLocaleNumber(value));
}
void Logger::LogMessage(unsigned int priority, int source, int32_t value) {
  LogMessage(priority, source, Kelvorane::detail::FormatLocaleNumber(value));
}
void Logger::LogMessage(unsigned int priority, int source, uint64_t value) {
  LogMessage(priority, source, Kelvorane::detail::FormatLocaleNumber(value));
}

void Logger::RegisterLogCallback(LogCallback callback) {
  if (callback == nullptr) return;
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(CallbackMutex());
  auto& store = CallbackStore();
  for (LogCallback existing : *store) {
    if (existing == callback) return;
  }
  auto next = std::make_shared<CallbackList>(*store);
  next->push_back(callback);
  store = std::move(next);
  g_haveCallbacks.store(true);
}

void Logger::ClearLogCallbacks() {
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(CallbackMutex());
  CallbackStore() = std::make_shared<CallbackList>();
  g_haveCallbacks.store(false);
}

void Logger::SetCallbackPriority(unsigned int priority) {
  g_callbackPriority.store(priority);
  // log4cpp reads the number as signed: a negative one (LOG_LEVEL_OFF) enables nothing. Numbers
  // from NOTSET up would make the category inherit its parent's priority; the appenders' threshold
  // stops everything above 700 anyway, so those are applied as 700.
  const int asSigned = static_cast<int>(priority);
  const int applied = asSigned > static_cast<int>(kCallbackPriority) ? static_cast<int>(kCallbackPriority) : asSigned;
  for (int i = kGenTLCallback; i <= kKelvoraneNETCallback; ++i) {
    m_categories[i]->setPriority(static_cast<log4cpp::Priority::Value>(applied));
  }
}

unsigned int Logger::GetCallbackPriority() { return g_callbackPriority.load(); }

std::string Logger::FormatLogTimestamp(log4cpp::TimeStamp stamp) {
  const time_t seconds = static_cast<int32_t>(stamp.getSeconds());
  std::tm calendar{};
  if (::localtime_r(&seconds, &calendar) == nullptr) return std::string();
  char millis[16];
  std::snprintf(millis, sizeof millis, "%03d", stamp.getMicroSeconds() / 1000);
  const std::string format = std::string("%Y-%m-%d %H:%M:%S,") + millis;
  char buffer[100];
  const size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &calendar);
  return std::string(buffer, n);
}

void Logger::Shutdown() {
  State expected = State::kRunning;
  if (!g_state.compare_exchange_strong(expected, State::kShutDown)) return;
  try {
    log4cpp::Category::shutdown();
    ClearLogCallbacks();
  } catch (const std::exception& e) {
    char text[512];
    std::snprintf(text, sizeof text, "Problem shutting down logging service. error = '%s'", e.what());
    log4cpp::Category::getRoot().log(log4cpp::Priority::ERROR, std::string(text));
  }
  // The appenders are left to log4cpp, which deletes them once when it is unloaded.
}

void ShutdownLogging() { GetLogger(1).Shutdown(); }

}  // namespace CPPLogger
