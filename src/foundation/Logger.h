#pragma once
// The process-wide logging service over log4cpp (internal).
//
// Sources: 0 producer ("GenTL*"), 1 the library ("Kelvorane*"), 2 a wrapper library
// ("KelvoraneNET*"). Each source has a console, a callback and a main category; the callback
// categories feed the registered LogCallbacks through a JUXAppender.
//
// The service is built on first use and never destroyed: ShutdownLogging (run at exit)
// detaches log4cpp and puts the service to sleep, after which logging does nothing.
// A LogCallback may log again or change the callback list: nested messages skip the callback
// categories (IsDeliveringLogEvent() tells whether the calling thread is inside a callback).
// The callbacks of a message that LogMessage writes run on the logging thread once log4cpp has
// released the callback category's appender lock, before LogMessage returns: log4cpp's lock is
// never held while application code runs, so a thread that logs never waits for another thread's
// logging handler. Other appenders a configuration gives a callback category still run under it.

#include <cstdint>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/TimeStamp.hh>
#include <string>

namespace log4cpp {
class Category;
}

namespace CPPLogger {

using LogCallback = void (*)(const log4cpp::LoggingEvent& event);

class JUXAppender : public log4cpp::AppenderSkeleton {
 public:
  JUXAppender();
  explicit JUXAppender(const std::string& name);

  void close() override;
  bool requiresLayout() const override;
  void setLayout(log4cpp::Layout* layout) override;

 protected:
  void _append(const log4cpp::LoggingEvent& event) override;

 private:
  log4cpp::Layout* m_layout = nullptr;  // kept, never used or owned
};

class Logger {
 public:
  explicit Logger(int source);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void LogMessage(unsigned int priority, int source, const std::string& message);
  void LogMessage(unsigned int priority, int source, uint32_t value);
  void LogMessage(unsigned int priority, int source, int32_t value);
  void LogMessage(unsigned int priority, int source, uint64_t value);

  void RegisterLogCallback(LogCallback callback);
  void ClearLogCallbacks();
  // Levels above 700 are applied as 700 (the appenders pass nothing above it anyway) and
  // reported back as set.
  void SetCallbackPriority(unsigned int priority);
  unsigned int GetCallbackPriority();

  static std::string FormatLogTimestamp(log4cpp::TimeStamp stamp);

 private:
  friend void ShutdownLogging();
  void Shutdown();

  // Heap objects registered with log4cpp, which deletes every appender it knows when it is
  // unloaded; the service never deletes them itself.
  JUXAppender* m_appenders[3];
  log4cpp::Category* m_categories[8];
};

// The service, built on the first call with that call's source number.
Logger& GetLogger(int source);
// Detaches log4cpp and empties the callback list; registered with atexit on first use.
void ShutdownLogging();
// True while the calling thread runs inside a LogCallback.
bool IsDeliveringLogEvent();

namespace detail {
// Checks one non-comment property line: false when it holds "$(" followed later by ")".
bool CheckPropertyLine(const std::string& line);
// Reads a property file as bytes and configures log4cpp from it; reports problems on stdout
// with "Configure Problem!!! ". Nothing happens when the file cannot be opened.
void ConfigureLoggingFromFile(const std::string& fileName);
}  // namespace detail

}  // namespace CPPLogger
