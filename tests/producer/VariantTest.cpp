// The producer's answers where the GenTL rules allow several: each option gives another
// producer's answer (URL forms, sizes after BUFFER_TOO_SMALL, access status, refusals, part
// count, the handles of a device that went away), set at run time or from the configuration
// file. Also the two corrected answers:
// unknown event-data commands and the filled size of a buffer queued again.
#include "ProducerFixture.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <tuple>

using namespace norqtest;

namespace {

// Fixture that carries an opened camera to one delivered frame and reads back the answers the
// options change. Its helpers use EXPECT rather than ASSERT because several of them return a
// value, and GoogleTest's ASSERT macros work only in functions returning void; after a failed step
// a helper therefore runs on.
class VariantTest : public ProducerTest {
 protected:
  // Announces and queues one buffer, starts the stream and the camera, and waits for one frame.
  BUFFER_HANDLE OneFrame(Camera& cam, EVENT_HANDLE* ev) {
    // Resizing may move the vector's storage, which the stream knows by its address, so a test
    // calls this once and uses Grab for further frames into the same buffer.
    memory_.assign(PayloadSize(cam), 0);
    BUFFER_HANDLE b = nullptr;
    EXPECT_EQ(m.DSAnnounceBuffer(cam.ds, memory_.data(), memory_.size(), nullptr, &b), GC_ERR_SUCCESS);
    EXPECT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
    // Registered before the stream starts, so that the first frame's event already has a queue to
    // arrive in.
    EXPECT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, ev), GC_ERR_SUCCESS);
    Grab(cam, *ev, b);
    return b;
  }

  // One frame into the queued buffer `b`, then the stream stops.
  void Grab(Camera& cam, EVENT_HANDLE ev, BUFFER_HANDLE b) {
    // The stream starts before the camera, so the host is ready for the first frame; the stop
    // below goes the other way round, camera first.
    EXPECT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
    // Zeroed, so that after a failed wait the handle comparison below fails too instead of reading
    // garbage.
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    // Waits up to 5000 ms for the frame.
    EXPECT_EQ(m.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
    EXPECT_EQ(data.BufferHandle, b);
    EXPECT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
    EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }

  // Every port of an opened camera: system, interface, device module, stream, remote device.
  std::vector<std::pair<const char*, PORT_HANDLE>> Ports(Camera& cam) {
    return {{"system", tl}, {"interface", cam.itf}, {"device", cam.dev}, {"stream", cam.ds}, {"remote", cam.remote}};
  }

  // Size goes in as the capacity and must come back as the text's length with its terminator,
  // which the second check compares with the string itself.
  std::string Url(PORT_HANDLE port) {
    char url[1024];
    size_t size = sizeof url;
    EXPECT_EQ(m.GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, std::strlen(url) + 1);
    return url;
  }

  // Asks about the port's URL at index 0. The initial -1 matches no scheme or version number a
  // test expects, so a query that writes nothing shows up.
  int32_t UrlInfoI32(PORT_HANDLE port, URL_INFO_CMD cmd) {
    int32_t value = -1;
    size_t size = sizeof value;
    EXPECT_EQ(m.GCGetPortURLInfo(port, 0, cmd, nullptr, &value, &size), GC_ERR_SUCCESS);
    return value;
  }

  // Asks the interface by device ID rather than the device by handle, so it still works after
  // DevClose.
  int32_t AccessStatus(IF_HANDLE itf, const char* id) {
    int32_t status = -1;
    size_t size = sizeof status;
    EXPECT_EQ(m.IFGetDeviceInfo(itf, id, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size), GC_ERR_SUCCESS);
    return status;
  }

  // Backing store of the buffer OneFrame announces. It is a member because the buffer is queued
  // and filled again after that helper has returned.
  std::vector<uint8_t> memory_;
};

// Tells two refusals apart: a command number the event type does not know is an invalid parameter,
// while a known command with nothing to report is not available.
TEST_F(VariantTest, UnknownEventDataCommandsAreInvalidParametersNotUnavailableInformation) {
  Camera cam;
  Open(cam, kMonoId);
  EVENT_HANDLE ev = nullptr;
  const BUFFER_HANDLE b = OneFrame(cam, &ev);
  // The event data is rebuilt by hand: the delivered handle, and the null user pointer OneFrame
  // announced the buffer with.
  const EVENT_NEW_BUFFER_DATA data{b, nullptr};
  uint64_t value = 0;
  size_t size = sizeof value;
  EXPECT_EQ(m.EventGetDataInfo(ev, &data, sizeof data, 77, nullptr, &value, &size), GC_ERR_INVALID_PARAMETER);
  // Defined, but a new-buffer event has no numeric ID.
  EXPECT_EQ(m.EventGetDataInfo(ev, &data, sizeof data, EVENT_DATA_NUMID, nullptr, &value, &size), GC_ERR_NOT_AVAILABLE);

  EVENT_HANDLE device = nullptr;
  // The event is registered on the local device module's handle, not on the remote port.
  ASSERT_EQ(m.GCRegisterEvent(cam.dev, EVENT_REMOTE_DEVICE, &device), GC_ERR_SUCCESS);
  // Fires an event with the ID 0x9FFF and no data; the same ID is read back as a number at the
  // end.
  ASSERT_EQ(m.FireDeviceEvent(cam.id.c_str(), 0x9FFF, nullptr, 0), GC_ERR_SUCCESS);
  uint8_t message[512];
  // Goes in as the capacity of 512 and comes back as the length of the message, which the queries
  // below pass on.
  size_t got = sizeof message;
  ASSERT_EQ(m.EventGetData(device, message, &got, 5000), GC_ERR_SUCCESS);
  // The enumerator is converted to int32_t because all elements of a braced list in a range-for
  // must have one type.
  for (EVENT_DATA_INFO_CMD cmd : {3, 999, int32_t{EVENT_DATA_CUSTOM_ID}}) {
    // The queries take the size as input and may change it, so it is set again before each one.
    size = sizeof value;
    EXPECT_EQ(m.EventGetDataInfo(device, message, got, cmd, nullptr, &value, &size), GC_ERR_INVALID_PARAMETER) << cmd;
  }
  size = sizeof value;
  // The same message answers a known command, so the refusals above were due to the command
  // numbers and not to the message.
  ASSERT_EQ(m.EventGetDataInfo(device, message, got, EVENT_DATA_NUMID, nullptr, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0x9FFFu);
}

// The filled size describes a delivered frame, so it must drop to zero as soon as the buffer waits
// for the next one, whether it got there by DSQueueBuffer or by a flush.
TEST_F(VariantTest, ABufferQueuedAgainHasNothingFilled) {
  Camera cam;
  Open(cam, kColourId);
  EVENT_HANDLE ev = nullptr;
  const BUFFER_HANDLE b = OneFrame(cam, &ev);
  // The buffer was made exactly one payload long, so a complete frame fills all of it.
  EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), memory_.size());
  // Camera and stream are both stopped here, so no new frame can change the filled size before it
  // is read.
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), 0u);
  // The same through the flush that moves delivered buffers back to the input pool.
  Grab(cam, ev, b);
  // Filled once more, otherwise the zero after the flush would prove nothing.
  ASSERT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), memory_.size());
  ASSERT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), 0u);
}

// Applies each row of options on top of the reset defaults, then checks every port's URL text,
// what the URL queries say about it, and that the description read through it stays the same.
TEST_F(VariantTest, DescriptionUrlsInEveryPublishedForm) {
  // The process ID keeps test processes running side by side out of each other's directory.
  const std::string dir = ::testing::TempDir() + "norqsim_urls_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // option settings, then what every URL must look like
  const struct {
    std::vector<std::pair<const char*, std::string>> options;
    const char* prefix;
    // Checked for local URLs only, since only they are searched for hex digits below.
    bool lowerHex;
    const char* schema;  // suffix value, "" = none
  } kForms[] = {
      {{}, "local:///", false, ""},
      {{{"url_slashes", "0"}}, "local:", false, ""},
      {{{"url_hex", "lower"}}, "local:///", true, ""},
      {{{"url_slashes", "0"}, {"url_hex", "lower"}, {"url_schema_version", "1.1.0"}}, "local:", true, "1.1.0"},
      {{{"url_file_dir", dir}}, "file:///", false, ""},
      {{{"url_file_dir", dir}, {"url_schema_version", "1.0.0"}}, "file:///", false, "1.0.0"},
  };
  Camera cam;
  Open(cam, kMonoId);
  std::map<std::string, std::string> reference;  // port name -> description text in the default form
  for (const auto& form : kForms) {
    // Options keep their value until set again, so each form starts from the same four settings.
    // Without this the fifth row, which names only the directory, would inherit the lower-case hex
    // and the schema version of the fourth.
    ASSERT_EQ(m.SetOption("url_slashes", "1"), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("url_hex", "upper"), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("url_schema_version", ""), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("url_file_dir", ""), GC_ERR_SUCCESS);
    for (const auto& [key, value] : form.options) ASSERT_EQ(m.SetOption(key, value.c_str()), GC_ERR_SUCCESS);
    for (const auto& [name, port] : Ports(cam)) {
      const std::string url = Url(port);
      SCOPED_TRACE(std::string(name) + " " + url);
      // With a start position of 0, rfind can match only at the very beginning, so a result of 0
      // means the URL starts with the prefix.
      EXPECT_EQ(url.rfind(form.prefix, 0), 0u);
      if (std::string(form.prefix) == "local:") {
        EXPECT_NE(url.compare(0, 9, "local:///"), 0);
      }
      // The schema suffix is cut off, so that its letters do not count as hex digits in the search
      // below.
      const std::string body = url.substr(0, url.find('?'));
      if (body.rfind("local:", 0) == 0) {
        // Starts at the first semicolon, because the file name before it may hold letters from A
        // to F in either case.
        const std::string numbers = body.substr(body.find(';'));
        EXPECT_EQ(numbers.find_first_of(form.lowerHex ? "ABCDEF" : "abcdef"), std::string::npos);
        EXPECT_EQ(UrlInfoI32(port, URL_INFO_SCHEME), URL_SCHEME_LOCAL);
      } else {
        EXPECT_EQ(UrlInfoI32(port, URL_INFO_SCHEME), URL_SCHEME_FILE);
      }
      // The searched text is 15 characters long, so the version starts at q + 15; a URL without
      // the suffix yields an empty string.
      const size_t q = url.find("?SchemaVersion=");
      EXPECT_EQ(q == std::string::npos ? std::string() : url.substr(q + 15), form.schema);
      if (*form.schema != '\0') {
        // Takes single characters, which suits one-digit numbers: "1.1.0" gives major 1 from
        // position 0 and minor 1 from position 2.
        EXPECT_EQ(UrlInfoI32(port, URL_INFO_SCHEMA_VER_MAJOR), form.schema[0] - '0');
        EXPECT_EQ(UrlInfoI32(port, URL_INFO_SCHEMA_VER_MINOR), form.schema[2] - '0');
      }
      const Description d = ReadDescription(m, port);
      // The first row is the default form, so its pass stores the text that each later form must
      // reproduce.
      if (reference.count(name) == 0) reference[name] = d.xml;
      EXPECT_EQ(d.xml, reference[name]) << "the same description in every form";
    }
  }
  // Values outside the accepted ones are refused: a third hex style, and a version with a
  // semicolon and letters in it.
  EXPECT_EQ(m.SetOption("url_hex", "mixed"), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m.SetOption("url_schema_version", "1.1;rm"), GC_ERR_INVALID_PARAMETER);
  std::filesystem::remove_all(dir);
}

// Published as files, every port's description has a file of its own, also the streams of two
// devices that share the stream ID "Stream0"; each file still holds its own port's description
// after all of them were published.
TEST_F(VariantTest, PublishedDescriptionFilesAreNamedPerDevice) {
  const std::string dir = ::testing::TempDir() + "norqsim_files_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // Both cameras stay open together, so their ports publish into one directory at the same time.
  Camera mono, colour;
  Open(mono, kMonoId);
  Open(colour, kColourId);
  std::vector<std::pair<std::string, PORT_HANDLE>> ports;
  for (Camera* cam : {&mono, &colour}) {
    for (const auto& [name, port] : Ports(*cam)) {
      // Both cameras hang off the same system handle, which would otherwise publish its URL twice
      // and fail the uniqueness check. That leaves five ports of the first camera and four of the
      // second, nine in all.
      if (cam == &colour && port == tl) continue;  // one system port
      // The device ID goes into the name, so a failure message tells the two cameras' ports apart.
      ports.emplace_back(cam->id + " " + name, port);
    }
  }
  ASSERT_EQ(m.SetOption("url_file_dir", dir.c_str()), GC_ERR_SUCCESS);
  auto contents = [](const std::string& url) {
    std::ifstream file(url.substr(std::strlen("file://")), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  std::map<std::string, std::string> owners;   // URL -> port
  std::map<std::string, std::string> written;  // URL -> the file as its port wrote it
  for (const auto& [name, port] : ports) {
    const std::string url = Url(port);
    // emplace refuses a URL that is already there and keeps the first owner, so the message can
    // name both ports that share it.
    EXPECT_TRUE(owners.emplace(url, name).second) << name << " publishes " << url << " as " << owners[url] << " does";
    // Read before the next port publishes, so this is what the port itself wrote and not what a
    // later one left.
    written[url] = contents(url);
    EXPECT_FALSE(written[url].empty()) << url;
  }
  EXPECT_NE(Url(mono.ds), Url(colour.ds));
  // After every port wrote its file, each file still holds what its own port wrote.
  for (const auto& [url, bytes] : written) EXPECT_EQ(contents(url), bytes) << url;
  ASSERT_EQ(m.SetOption("url_file_dir", ""), GC_ERR_SUCCESS);
  std::filesystem::remove_all(dir);
}

// The three options differ in two ways: whether the size comes back as the needed one or as passed
// in, and whether the part that fits is copied.
TEST_F(VariantTest, SizeLeftAfterBufferTooSmall) {
  char id[64];
  // 19 characters and the terminator make 20, so the capacity of 4 used below is too small.
  const size_t full = std::strlen("NORQ GenTL Producer") + 1;
  const struct {
    const char* option;
    // Stays 4 in two rows, which are told apart by the text alone.
    size_t size;       // *piSize after the failed call
    const char* text;  // buffer contents after it
  } kCases[] = {{"required", full, "xxxx"}, {"given", 4, "NORQ"}, {"unchanged", 4, "xxxx"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(m.SetOption("too_small_size", c.option), GC_ERR_SUCCESS);
    // The pattern shows which bytes the failed call wrote.
    std::memset(id, 'x', sizeof id);
    size_t size = 4;
    EXPECT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, c.size);
    // Exactly four characters are compared, because the "given" variant fills the buffer with
    // "NORQ" and leaves no room for a terminator.
    EXPECT_EQ(std::string(id, 4), c.text);
    // The byte just past the stated capacity must stay untouched in every variant.
    EXPECT_EQ(id[4], 'x');
    // A query with a null buffer always tells the size.
    size = 0;
    ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, full);
    char small[2];
    size = sizeof small;
    EXPECT_EQ(m.TLGetInterfaceID(tl, 0, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    // A row size of 4 marks the two variants that hand back the size passed in, here 2; the
    // remaining one reports the needed 10 + 1 = 11 bytes.
    EXPECT_EQ(size, c.size == 4 ? 2u : std::strlen("NORQ-GEV-0") + 1);
  }
  EXPECT_EQ(m.SetOption("too_small_size", "grown"), GC_ERR_INVALID_PARAMETER);
}

// The option changes only what is reported while the device is open; after DevClose the status is
// read-write again under either setting.
TEST_F(VariantTest, AccessStatusOfADeviceOpenedHere) {
  for (const auto& [option, expected] : {std::pair{"5", 5}, std::pair{"4", 4}}) {
    ASSERT_EQ(m.SetOption("open_access_status", option), GC_ERR_SUCCESS);
    Camera cam;
    Open(cam, kColourId);
    EXPECT_EQ(AccessStatus(cam.itf, kColourId), expected);
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    EXPECT_EQ(AccessStatus(cam.itf, kColourId), DEVICE_ACCESS_STATUS_READWRITE);
    // Closed so that the next pass can open it again, since a second open of an open interface is
    // refused by default.
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(m.SetOption("open_access_status", "6"), GC_ERR_INVALID_PARAMETER);
}

// DevGetInfo with the device's remote port handle: the device's answers, or the refusal of a
// producer that takes device handles only. Other module handles are refused either way.
TEST_F(VariantTest, DeviceInformationThroughTheRemotePortHandle) {
  Camera cam;
  Open(cam, kColourId);
  // Returns the text and hands the result code out through rc, so one call serves both the
  // expected answers and the refusals. The value starts zeroed, so it is a terminated string even
  // if nothing was written.
  auto text = [&](void* handle, DEVICE_INFO_CMD cmd, GC_ERROR* rc) {
    char value[256] = {};
    size_t size = sizeof value;
    // Starts at zero, so the string type checked below has to come from the call.
    INFO_DATATYPE type = 0;
    *rc = m.DevGetInfo(handle, cmd, &type, value, &size);
    if (*rc == GC_ERR_SUCCESS) {
      EXPECT_EQ(type, INFO_DATATYPE_STRING);
    }
    return std::string(value);
  };
  GC_ERROR rc = GC_ERR_SUCCESS;
  for (DEVICE_INFO_CMD cmd : {DEVICE_INFO_SERIAL_NUMBER, DEVICE_INFO_ID, DEVICE_INFO_MODEL}) {
    SCOPED_TRACE(cmd);
    const std::string device = text(cam.dev, cmd, &rc);
    ASSERT_EQ(rc, GC_ERR_SUCCESS);
    EXPECT_EQ(text(cam.remote, cmd, &rc), device);
    EXPECT_EQ(rc, GC_ERR_SUCCESS);
  }
  // Compared with a fixed serial number as well, so two equally wrong answers could not pass as a
  // match.
  EXPECT_EQ(text(cam.remote, DEVICE_INFO_SERIAL_NUMBER, &rc), "21000002");
  // A stream handle is refused even while the remote port's is accepted.
  text(cam.ds, DEVICE_INFO_SERIAL_NUMBER, &rc);
  EXPECT_EQ(rc, GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(m.SetOption("port_device_info", "refuse"), GC_ERR_SUCCESS);
  text(cam.remote, DEVICE_INFO_SERIAL_NUMBER, &rc);
  EXPECT_EQ(rc, GC_ERR_INVALID_HANDLE);
  // The refusal covers the port handle only; the device's own handle goes on answering.
  text(cam.dev, DEVICE_INFO_SERIAL_NUMBER, &rc);
  EXPECT_EQ(rc, GC_ERR_SUCCESS);
  EXPECT_EQ(m.SetOption("port_device_info", "port"), GC_ERR_INVALID_PARAMETER);
}

// Shows that "same" hands out the existing handle without counting the opens: one IFClose ends it
// for both variables.
TEST_F(VariantTest, SecondOpenOfAnInterfaceRefusedOrTheSameHandle) {
  IF_HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &first), GC_ERR_SUCCESS);
  EXPECT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &second), GC_ERR_RESOURCE_IN_USE);
  // Takes effect at once, although the interface is already open.
  ASSERT_EQ(m.SetOption("reopen_interface", "same"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &second), GC_ERR_SUCCESS);
  EXPECT_EQ(second, first);
  ASSERT_EQ(m.IFClose(first), GC_ERR_SUCCESS);
  EXPECT_EQ(m.IFClose(second), GC_ERR_INVALID_HANDLE);  // one module, closed once
}

// Walks one buffer through the variants in an order that matters: it must still be queued for the
// refused revoke and the second queueing, and leave the queue before the final revoke.
TEST_F(VariantTest, QueuedBufferRevokeAndRequeueVariants) {
  Camera cam;
  Open(cam, kMonoId);
  // Smaller than an image, which does no harm as no acquisition is started here.
  std::vector<uint8_t> memory(256);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(m.DSAnnounceBuffer(cam.ds, memory.data(), memory.size(), nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  // The option's value is the error code to return: -1022 comes back as GC_ERR_BUSY.
  ASSERT_EQ(m.SetOption("revoke_queued", "-1022"), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DSRevokeBuffer(cam.ds, b, nullptr, nullptr), GC_ERR_BUSY);
  ASSERT_EQ(m.SetOption("requeue", "accept"), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  // Reads the queue length, since the success of the second queueing alone would not show whether
  // the buffer now stands in the queue twice.
  size_t queued = 0, size = sizeof queued;
  ASSERT_EQ(m.DSGetInfo(cam.ds, STREAM_INFO_NUM_QUEUED, nullptr, &queued, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(queued, 1u) << "accepted, but queued once";
  // The discard takes the buffer out of the queue, so the revoke after it succeeds although the
  // refusal is still switched on.
  ASSERT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DSRevokeBuffer(cam.ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(m.SetOption("requeue", "maybe"), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m.SetOption("revoke_queued", "5"), GC_ERR_INVALID_PARAMETER);
}

TEST_F(VariantTest, StartWithoutBuffersAndStopOfAStoppedStream) {
  Camera cam;
  Open(cam, kMonoId);
  // This module's own answers: both succeed.
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  // No buffer has been announced yet, and the start succeeds all the same.
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  // Again the values are the codes returned: -1004 is GC_ERR_RESOURCE_IN_USE and -1002 is
  // GC_ERR_NOT_INITIALIZED.
  ASSERT_EQ(m.SetOption("start_without_buffers", "-1004"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("stop_when_stopped", "-1002"), GC_ERR_SUCCESS);
  // The stream was stopped just above, so this stop finds nothing to end.
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
  std::vector<uint8_t> memory(256);
  BUFFER_HANDLE b = nullptr;
  // Announcing is enough for the start below to be accepted; the buffer is never queued.
  ASSERT_EQ(m.DSAnnounceBuffer(cam.ds, memory.data(), memory.size(), nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);  // it was started
  // The refusal returns as soon as the stream is stopped again.
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_NOT_INITIALIZED);
}

TEST_F(VariantTest, SinglePartBuffersCountZeroOrOneParts) {
  Camera cam;
  Open(cam, kColourId);
  EVENT_HANDLE ev = nullptr;
  const BUFFER_HANDLE b = OneFrame(cam, &ev);
  // Starts at 99, so the expected 0 has to be written by the call.
  uint32_t parts = 99;
  ASSERT_EQ(m.DSGetNumBufferParts(cam.ds, b, &parts), GC_ERR_SUCCESS);
  EXPECT_EQ(parts, 0u);
  size_t value = 0, size = sizeof value;
  // With a count of zero even index 0 is out of range.
  EXPECT_EQ(m.DSGetBufferPartInfo(cam.ds, b, 0, BUFFER_PART_INFO_WIDTH, nullptr, &value, &size), GC_ERR_INVALID_INDEX);

  // Applies to the buffer that was delivered before the option changed; no new frame is needed.
  ASSERT_EQ(m.SetOption("buffer_parts", "1"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSGetNumBufferParts(cam.ds, b, &parts), GC_ERR_SUCCESS);
  EXPECT_EQ(parts, 1u);
  // The one part is the buffer's image.
  const std::tuple<BUFFER_PART_INFO_CMD, BUFFER_INFO_CMD> kSame[] = {
      {BUFFER_PART_INFO_BASE, BUFFER_INFO_BASE},
      {BUFFER_PART_INFO_DATA_SIZE, BUFFER_INFO_DATA_SIZE},
      {BUFFER_PART_INFO_WIDTH, BUFFER_INFO_WIDTH},
      {BUFFER_PART_INFO_HEIGHT, BUFFER_INFO_HEIGHT},
      {BUFFER_PART_INFO_DATA_FORMAT, BUFFER_INFO_PIXELFORMAT}};
  // Each value read through part 0 must equal the one the whole buffer reports.
  for (const auto& [part, whole] : kSame) {
    uint64_t fromPart = 1;
    size = sizeof fromPart;
    ASSERT_EQ(m.DSGetBufferPartInfo(cam.ds, b, 0, part, nullptr, &fromPart, &size), GC_ERR_SUCCESS) << part;
    EXPECT_EQ(fromPart, BufferInfo<uint64_t>(m, cam.ds, b, whole)) << part;
  }
  size = sizeof value;
  ASSERT_EQ(m.DSGetBufferPartInfo(cam.ds, b, 0, BUFFER_PART_INFO_DATA_TYPE, nullptr, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1u);  // a 2D image
  // One part means index 0 is the last valid one.
  EXPECT_EQ(m.DSGetBufferPartInfo(cam.ds, b, 1, BUFFER_PART_INFO_WIDTH, nullptr, &value, &size), GC_ERR_INVALID_INDEX);
  // The index is valid here, so the unknown command is what gets refused, with a different code
  // than a bad index.
  EXPECT_EQ(m.DSGetBufferPartInfo(cam.ds, b, 0, 4242, nullptr, &value, &size), GC_ERR_INVALID_PARAMETER);
}

TEST_F(VariantTest, InformationBeforeInitialisationAndTheReportedVersion) {
  uint32_t minor = 0;
  size_t size = sizeof minor;
  // Minor 5 is the default, for version 1.5; the option changes the reported number only.
  ASSERT_EQ(m.GCGetInfo(TL_INFO_GENTL_VER_MINOR, nullptr, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 5u);
  ASSERT_EQ(m.SetOption("gentl_version", "1.6"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCGetInfo(TL_INFO_GENTL_VER_MINOR, nullptr, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 6u);
  // This build exports none of the 1.6 entry points, whatever it reports.
#define NORQTEST_ABSENT(name, params) EXPECT_EQ(dlsym(m.handle, #name), nullptr) << #name;
  // The list macro applies the check to each entry point's name; a null from dlsym means the
  // library does not export it.
  KELV_GENTL_ENTRY_POINTS_1_6(NORQTEST_ABSENT)
#undef NORQTEST_ABSENT

  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  char id[64];
  size = sizeof id;
  EXPECT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_NOT_INITIALIZED);
  // Options can be set while the library is closed, which this one needs to have any effect.
  ASSERT_EQ(m.SetOption("info_before_init", "1"), GC_ERR_SUCCESS);
  size = sizeof id;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(id, "NORQ GenTL Producer");
  TL_HANDLE none = nullptr;
  EXPECT_EQ(m.TLOpen(&none), GC_ERR_NOT_INITIALIZED) << "only the information is answered";
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);  // TearDown closes it again
}

// The system description reads what the information queries answer, whichever version or TL ID
// the options make the module report.
TEST_F(VariantTest, SystemFeaturesFollowTheReportedVersionAndId) {
  // Checked once with the defaults, before any option changes.
  ExpectSystemFeaturesMatchInformation(m, tl);
  const std::pair<const char*, const char*> options[] = {
      {"gentl_version", "1.6"}, {"gentl_version", "1.5"}, {"tl_id", "EuresysCoaxlink"}, {"tl_id", ""}};
  // The settings build up from row to row: the version goes to 1.6 and back to 1.5, and the IDs
  // are then tried with 1.5.
  for (const auto& [key, value] : options) {
    SCOPED_TRACE(std::string(key) + " = " + value);
    ASSERT_EQ(m.SetOption(key, value), GC_ERR_SUCCESS);
    ExpectSystemFeaturesMatchInformation(m, tl);
  }
}

// How the handles of a device that went away answer: its remote port's reads and writes fail at
// once with GC_ERR_IO (the module's own answer) or time out, and the device module's own port and
// information still answer; or every call on the device's and its port's handles is refused as an
// unknown handle, while DevClose still closes. The device plugged back in answers in every mode.
TEST_F(VariantTest, AGoneDevicesHandlesAnswerAsTheOptionSays) {
  const struct {
    const char* answer;
    GC_ERROR port;    // remote-port reads and writes
    GC_ERROR module;  // DevGetInfo, DevGetPort, the device module's port
  } cases[] = {{"io", GC_ERR_IO, GC_ERR_SUCCESS},
               {"timeout", GC_ERR_TIMEOUT, GC_ERR_SUCCESS},
               {"invalid_handle", GC_ERR_INVALID_HANDLE, GC_ERR_INVALID_HANDLE}};
  // With no delay the "timeout" case answers without a wait; the next test covers the sleeping.
  ASSERT_EQ(m.SetOption("gone_device_delay_ms", "0"), GC_ERR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_EQ(m.SetOption("gone_device_answer", c.answer), GC_ERR_SUCCESS);
    Camera cam;
    Open(cam, kMonoId);
    // Unplugged only after opening, so the test holds handles to a device that is gone.
    ASSERT_EQ(m.UnplugDevice(kMonoId), GC_ERR_SUCCESS);
    uint32_t word = 0;
    size_t size = sizeof word;
    EXPECT_EQ(m.GCReadPort(cam.remote, 0, &word, &size), c.port);
    size = sizeof word;
    EXPECT_EQ(m.GCWritePort(cam.remote, 0, &word, &size), c.port);
    int32_t status = 0;
    size = sizeof status;
    EXPECT_EQ(m.DevGetInfo(cam.dev, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size), c.module);
    size = sizeof status;
    // The remote port's handle follows the module column here: in the "io" case its reads fail
    // while the device information still answers.
    EXPECT_EQ(m.DevGetInfo(cam.remote, DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &size), c.module);
    PORT_HANDLE remote = nullptr;
    EXPECT_EQ(m.DevGetPort(cam.dev, &remote), c.module);
    uint32_t urls = 0;
    EXPECT_EQ(m.GCGetNumPortURLs(cam.dev, &urls), c.module);
    ASSERT_EQ(m.ReplugDevice(kMonoId), GC_ERR_SUCCESS);
    // The interface's device list is refreshed after the replug, before the device is opened by
    // its ID.
    ASSERT_EQ(m.IFUpdateDeviceList(cam.itf, nullptr, 0), GC_ERR_SUCCESS);
    DEV_HANDLE again = nullptr;
    // Opened while the old handle is still unclosed, so the returned device gets a handle of its
    // own.
    ASSERT_EQ(m.IFOpenDevice(cam.itf, kMonoId, DEVICE_ACCESS_READONLY, &again), GC_ERR_SUCCESS);
    // Overwrites the old port handle; the read below goes to the device that came back.
    ASSERT_EQ(m.DevGetPort(again, &remote), GC_ERR_SUCCESS);
    size = sizeof word;
    EXPECT_EQ(m.GCReadPort(remote, 0, &word, &size), GC_ERR_SUCCESS);
    // Closes the gone device's handle, which must work even where every other call on it was
    // refused.
    EXPECT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    EXPECT_EQ(m.DevClose(again), GC_ERR_SUCCESS);
    // The next pass opens the interface afresh, so it has to be closed here.
    EXPECT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  // A refused configuration leaves nothing to close, so the next attempt follows directly.
  EXPECT_EQ(InitWithConfig("gone_device_answer = never\n"), GC_ERR_INVALID_PARAMETER);
  // One millisecond more than the hour that the next test sets successfully.
  EXPECT_EQ(InitWithConfig("gone_device_delay_ms = 3600001\n"), GC_ERR_INVALID_PARAMETER);
  ASSERT_EQ(InitWithConfig("gone_device_answer = invalid_handle\n"), GC_ERR_SUCCESS);
  // The old system handle ended with GCCloseLib, so the fixture's handle is replaced before a
  // camera is opened.
  ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  Camera cam;
  Open(cam, kMonoId);
  ASSERT_EQ(m.UnplugDevice(kMonoId), GC_ERR_SUCCESS);
  uint32_t word = 0;
  size_t size = sizeof word;
  EXPECT_EQ(m.GCReadPort(cam.remote, 0, &word, &size), GC_ERR_INVALID_HANDLE);
}

// A timed-out answer sleeps in the module, logged as "Wait GCReadPort" when it starts to sleep,
// until its delay has passed, a gone-device option is set again, or GCCloseLib: a test gives it an
// hour and ends it when it chooses.
TEST_F(VariantTest, AGoneDevicesTimeOutEndsWithItsDelayAnOptionOrTheClose) {
  // CallCount reads the call log, so logging has to be on before the first wait.
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("gone_device_answer", "timeout"), GC_ERR_SUCCESS);
  // One hour in milliseconds, so a reader that returns during the test was woken and did not
  // simply run out its delay.
  ASSERT_EQ(m.SetOption("gone_device_delay_ms", "3600000"), GC_ERR_SUCCESS);
  Camera cam;
  Open(cam, kMonoId);
  ASSERT_EQ(m.UnplugDevice(kMonoId), GC_ERR_SUCCESS);
  // The close comes second, because it ends the module that the other pass still needs.
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "GCCloseLib" : "the option set again");
    // The log keeps the first pass's entry, so each pass waits for one more than the count it
    // found.
    const uint64_t asleep = CallCount("Wait GCReadPort");
    // Starts as success, so the expected time-out must come from the call. The reader thread
    // writes it and this thread reads it only after join, so no lock is needed.
    GC_ERROR rc = GC_ERR_SUCCESS;
    std::thread reader([&] {
      uint32_t word = 0;
      size_t size = sizeof word;
      rc = m.GCReadPort(cam.remote, 0, &word, &size);
    });
    // Waits until the read is really asleep; otherwise the option or the close could come before
    // there was anything to wake.
    EXPECT_TRUE(Eventually([&] { return CallCount("Wait GCReadPort") == asleep + 1; }));
    if (byClose) {
      EXPECT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
    } else {
      // The same value as before: setting the option ends the wait, not a change of the delay.
      ASSERT_EQ(m.SetOption("gone_device_delay_ms", "3600000"), GC_ERR_SUCCESS);
    }
    reader.join();
    EXPECT_EQ(rc, GC_ERR_TIMEOUT);
  }
}

TEST_F(VariantTest, TheConfigurationFileSelectsTheVariants) {
  // The configuration is read at initialisation, so the running library is closed first.
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  // The stop code is -1004 here and not the -1002 of the earlier test, so the answer checked below
  // must come from this file.
  ASSERT_EQ(InitWithConfig("url_slashes = 0\nurl_hex = lower\nurl_schema_version = 1.1.0\n"
                           "too_small_size = unchanged\nopen_access_status = 4\nreopen_interface = same\n"
                           "revoke_queued = -1022\nrequeue = accept\nbuffer_parts = 1\ngentl_version = 1.6\n"
                           "start_without_buffers = -1004\nstop_when_stopped = -1004\ninfo_before_init = 1\n"),
            GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  const std::string url = Url(tl);
  EXPECT_EQ(url.rfind("local:", 0), 0u);
  // The check above also accepts the slashed form, so this one makes sure the slashes are gone.
  EXPECT_NE(url.rfind("local:///", 0), 0u);
  EXPECT_NE(url.find("?SchemaVersion=1.1.0"), std::string::npos);
  Camera cam;
  Open(cam, kMonoId);
  // The configured 4 is the status "busy", although this process itself has the device open.
  EXPECT_EQ(AccessStatus(cam.itf, kMonoId), DEVICE_ACCESS_STATUS_BUSY);
  // The stream was never started, so the stop gets the configured code.
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
  uint32_t minor = 0;
  size_t size = sizeof minor;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_GENTL_VER_MINOR, nullptr, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 6u);
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  // One bad value makes the whole initialisation fail.
  EXPECT_EQ(InitWithConfig("too_small_size = larger\n"), GC_ERR_INVALID_PARAMETER);
  // Initialised again because TearDown closes the library.
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
}

}  // namespace
