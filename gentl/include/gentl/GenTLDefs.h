/*
 * Declarations of the GenTL transport-layer ABI (version 1.5/1.6) as this project uses it:
 * handle and data types, constants, info commands, error codes and the 63 entry points
 * (the standard set plus the maker's five logging-callback functions and IFSendActionCommand).
 *
 * Plain C, usable from C and C++. Written for this project; the numeric values and
 * signatures follow the published GenTL interface.
 */
#ifndef KELV_GENTL_GENTLDEFS_H
#define KELV_GENTL_GENTLDEFS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry points are exported with default visibility by a producer module that defines them. */
#if defined(__GNUC__)
#define KELV_GENTL_API __attribute__((visibility("default")))
#else
#define KELV_GENTL_API
#endif

/* ---------------------------------------------------------------------------------------------
 * Basic types
 * ------------------------------------------------------------------------------------------- */
typedef int32_t GC_ERROR;
/* One byte wide in both C and C++. Calls such as TLUpdateInterfaceList take a bool8_t pointer, so
   the variable behind pbChanged must have this type: a wider integer would have only its first
   byte written. */
typedef uint8_t bool8_t;

/* All eight handle types are aliases of void*, so the compiler accepts an IF_HANDLE where a
   DEV_HANDLE belongs. Check handle arguments by hand when changing a call. */
typedef void* TL_HANDLE;
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

#define GENTL_INVALID_HANDLE ((void*)0)
/* All 64 bits set, for the uint64_t timeout and count parameters. It must not pass through a
   32-bit variable: that would leave 4294967295, which as a timeout in milliseconds is a finite
   wait of about 49.7 days. */
#define GENTL_INFINITE UINT64_C(0xFFFFFFFFFFFFFFFF)

/* These are compile-time numbers of this header. What a loaded producer implements is asked at run
   time with TL_INFO_GENTL_VER_MAJOR and TL_INFO_GENTL_VER_MINOR, and the two can differ. */
#define GENTL_VERSION_MAJOR 1
#define GENTL_VERSION_MINOR 5

/* Numeric enumerations travel as signed 32-bit integers across the ABI. */
typedef int32_t INFO_DATATYPE;
/* Commands are integer aliases, not enum types, so their width does not depend on the compiler's
   choice for an enum. It also lets C++ callers pass a value from another list, such as
   NORQ_BUFFER_INFO_MISSING_PACKETS, as a BUFFER_INFO_CMD without a cast. */
typedef int32_t TL_INFO_CMD;
typedef int32_t INTERFACE_INFO_CMD;
typedef int32_t DEVICE_INFO_CMD;
typedef int32_t DEVICE_ACCESS_FLAGS;
typedef int32_t DEVICE_ACCESS_STATUS;
typedef int32_t STREAM_INFO_CMD;
typedef int32_t BUFFER_INFO_CMD;
typedef int32_t BUFFER_PART_INFO_CMD;
typedef int32_t ACQ_START_FLAGS;
typedef int32_t ACQ_STOP_FLAGS;
typedef int32_t ACQ_QUEUE_TYPE;
typedef int32_t PORT_INFO_CMD;
typedef int32_t URL_INFO_CMD;
typedef int32_t EVENT_TYPE;
typedef int32_t EVENT_INFO_CMD;
typedef int32_t EVENT_DATA_INFO_CMD;

/* ---------------------------------------------------------------------------------------------
 * Error codes
 * ------------------------------------------------------------------------------------------- */
enum GC_ERROR_LIST {
  /* Zero is the one success value and the errors listed here are negative. A test written as if
     (result) is therefore true on failure, the reverse of a bool-returning function. */
  GC_ERR_SUCCESS = 0,
  GC_ERR_ERROR = -1001,
  GC_ERR_NOT_INITIALIZED = -1002,
  GC_ERR_NOT_IMPLEMENTED = -1003,
  GC_ERR_RESOURCE_IN_USE = -1004,
  GC_ERR_ACCESS_DENIED = -1005,
  GC_ERR_INVALID_HANDLE = -1006,
  GC_ERR_INVALID_ID = -1007,
  GC_ERR_NO_DATA = -1008,
  GC_ERR_INVALID_PARAMETER = -1009,
  GC_ERR_IO = -1010,
  GC_ERR_TIMEOUT = -1011,
  /* Kept apart from GC_ERR_TIMEOUT because a waiting thread must react differently: a timeout of
     EventGetData can simply be retried, while an abort means EventKill ended the wait and the loop
     should finish. */
  GC_ERR_ABORT = -1012,
  GC_ERR_INVALID_BUFFER = -1013,
  GC_ERR_NOT_AVAILABLE = -1014,
  GC_ERR_INVALID_ADDRESS = -1015,
  /* Belongs to the in/out size protocol of the info calls: a first call with a null pBuffer
     reports the needed bytes in piSize, a second call fills a buffer of that size. This code
     answers a second call whose buffer is smaller than needed. */
  GC_ERR_BUFFER_TOO_SMALL = -1016,
  GC_ERR_INVALID_INDEX = -1017,
  GC_ERR_PARSING_CHUNK_DATA = -1018,
  GC_ERR_INVALID_VALUE = -1019,
  GC_ERR_RESOURCE_EXHAUSTED = -1020,
  GC_ERR_OUT_OF_MEMORY = -1021,
  GC_ERR_BUSY = -1022,
  GC_ERR_AMBIGUOUS = -1023,
  /* Start of the range for maker-specific codes, which lie at or below -10000. The standard codes
     above run without gaps from -1001 to -1023, so the two ranges stay apart. */
  GC_ERR_CUSTOM_ID = -10000
};

/* ---------------------------------------------------------------------------------------------
 * Data types of info answers
 * ------------------------------------------------------------------------------------------- */
enum INFO_DATATYPE_LIST {
  /* The info calls deliver their answer through an untyped pBuffer and write one of these numbers
     through piType. Check it before casting the buffer, since the same command parameter can ask
     for a text, a number or a pointer. */
  INFO_DATATYPE_UNKNOWN = 0,
  /* The reported size counts the terminating NUL, so the text "1.5" takes 4 bytes. Building a
     std::string from pointer and size without subtracting one would keep the NUL as a character. */
  INFO_DATATYPE_STRING = 1,
  /* Several NUL-terminated strings in a row, closed by one more NUL. The list "ab", "c" takes 6
     bytes: a, b, NUL, c, NUL, NUL. Reading it as a plain string stops after the first item. */
  INFO_DATATYPE_STRINGLIST = 2,
  INFO_DATATYPE_INT16 = 3,
  INFO_DATATYPE_UINT16 = 4,
  INFO_DATATYPE_INT32 = 5,
  INFO_DATATYPE_UINT32 = 6,
  INFO_DATATYPE_INT64 = 7,
  INFO_DATATYPE_UINT64 = 8,
  INFO_DATATYPE_FLOAT64 = 9,
  INFO_DATATYPE_PTR = 10,
  INFO_DATATYPE_BOOL8 = 11,
  /* The width follows the process, 8 bytes on 64-bit and 4 on 32-bit platforms. Receive it in a
     size_t, not in a uint32_t or uint64_t chosen by hand. */
  INFO_DATATYPE_SIZET = 12,
  INFO_DATATYPE_BUFFER = 13,
  INFO_DATATYPE_PTRDIFF = 14,
  INFO_DATATYPE_CUSTOM_ID = 1000
};

/* ---------------------------------------------------------------------------------------------
 * System, interface and device information
 * ------------------------------------------------------------------------------------------- */
enum TL_INFO_CMD_LIST {
  /* GCGetInfo and TLGetInfo share these commands. The first takes no handle, so it can describe
     the producer before TLOpen has given a TL_HANDLE. */
  TL_INFO_ID = 0,
  TL_INFO_VENDOR = 1,
  TL_INFO_MODEL = 2,
  TL_INFO_VERSION = 3,
  TL_INFO_TLTYPE = 4,
  TL_INFO_NAME = 5,
  TL_INFO_PATHNAME = 6,
  TL_INFO_DISPLAYNAME = 7,
  TL_INFO_CHAR_ENCODING = 8,
  TL_INFO_GENTL_VER_MAJOR = 9,
  TL_INFO_GENTL_VER_MINOR = 10,
  TL_INFO_CUSTOM_ID = 1000
};

/* Used in two ways: TLGetInterfaceInfo asks through the system handle and an interface ID, without
   opening the interface, while IFGetInfo asks through the handle of an opened one. */
enum INTERFACE_INFO_CMD_LIST {
  INTERFACE_INFO_ID = 0,
  INTERFACE_INFO_DISPLAYNAME = 1,
  INTERFACE_INFO_TLTYPE = 2,
  INTERFACE_INFO_CUSTOM_ID = 1000
};

/* IFGetDeviceInfo takes these with a device ID, before the device is open; DevGetInfo takes them
   with a DEV_HANDLE. Listing devices therefore needs no IFOpenDevice. */
enum DEVICE_INFO_CMD_LIST {
  DEVICE_INFO_ID = 0,
  DEVICE_INFO_VENDOR = 1,
  DEVICE_INFO_MODEL = 2,
  DEVICE_INFO_TLTYPE = 3,
  DEVICE_INFO_DISPLAYNAME = 4,
  DEVICE_INFO_ACCESS_STATUS = 5,
  DEVICE_INFO_USER_DEFINED_NAME = 6,
  DEVICE_INFO_SERIAL_NUMBER = 7,
  DEVICE_INFO_VERSION = 8,
  DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
  DEVICE_INFO_CUSTOM_ID = 1000
};

/* What a caller requests in IFOpenDevice, not what it finds. The status list below has its own
   numbering: 3 is control access here but no access there. Both are int32_t, so a mix-up compiles. */
enum DEVICE_ACCESS_FLAGS_LIST {
  DEVICE_ACCESS_UNKNOWN = 0,
  DEVICE_ACCESS_NONE = 1,
  DEVICE_ACCESS_READONLY = 2,
  DEVICE_ACCESS_CONTROL = 3,
  DEVICE_ACCESS_EXCLUSIVE = 4,
  DEVICE_ACCESS_CUSTOM_ID = 1000
};

/* The answer to DEVICE_INFO_ACCESS_STATUS. READONLY is 2 in this list and in the flags above, so
   testing with that value alone would hide a confusion of the two. */
enum DEVICE_ACCESS_STATUS_LIST {
  DEVICE_ACCESS_STATUS_UNKNOWN = 0,
  DEVICE_ACCESS_STATUS_READWRITE = 1,
  DEVICE_ACCESS_STATUS_READONLY = 2,
  DEVICE_ACCESS_STATUS_NOACCESS = 3,
  DEVICE_ACCESS_STATUS_BUSY = 4,
  DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
  DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
  DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};

/* ---------------------------------------------------------------------------------------------
 * Data streams and buffers
 * ------------------------------------------------------------------------------------------- */
enum STREAM_INFO_CMD_LIST {
  STREAM_INFO_ID = 0,
  STREAM_INFO_NUM_DELIVERED = 1,
  STREAM_INFO_NUM_UNDERRUN = 2,
  STREAM_INFO_NUM_ANNOUNCED = 3,
  STREAM_INFO_NUM_QUEUED = 4,
  STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
  STREAM_INFO_NUM_STARTED = 6,
  STREAM_INFO_PAYLOAD_SIZE = 7,
  STREAM_INFO_IS_GRABBING = 8,
  /* Tells who decides the buffer size. If true, STREAM_INFO_PAYLOAD_SIZE holds the size to
     allocate; if false, the size has to come from the remote device's own PayloadSize feature. */
  STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
  STREAM_INFO_TLTYPE = 10,
  STREAM_INFO_NUM_CHUNKS_MAX = 11,
  STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
  /* Applies to the start address of memory that the caller hands to DSAnnounceBuffer. With an
     alignment of 64, address 0x1040 fits and 0x1010 does not. */
  STREAM_INFO_BUF_ALIGNMENT = 13,
  STREAM_INFO_FLOW_TABLE = 14,
  STREAM_INFO_CUSTOM_ID = 1000
};

enum BUFFER_INFO_CMD_LIST {
  BUFFER_INFO_BASE = 0,
  BUFFER_INFO_SIZE = 1,
  /* Returns the pPrivate pointer given when the buffer was announced. It lets a consumer get from
     a BUFFER_HANDLE back to its own object without a lookup table, so that object must outlive the
     announcement. */
  BUFFER_INFO_USER_PTR = 2,
  /* Counted in device ticks, unlike BUFFER_INFO_TIMESTAMP_NS. DEVICE_INFO_TIMESTAMP_FREQUENCY
     converts it: at 125000000 ticks per second, 250 ticks are 2000 ns. */
  BUFFER_INFO_TIMESTAMP = 3,
  BUFFER_INFO_NEW_DATA = 4,
  BUFFER_INFO_IS_QUEUED = 5,
  BUFFER_INFO_IS_ACQUIRING = 6,
  BUFFER_INFO_IS_INCOMPLETE = 7,
  BUFFER_INFO_TLTYPE = 8,
  BUFFER_INFO_SIZE_FILLED = 9,
  BUFFER_INFO_WIDTH = 10,
  BUFFER_INFO_HEIGHT = 11,
  BUFFER_INFO_XOFFSET = 12,
  BUFFER_INFO_YOFFSET = 13,
  /* Counted in bytes at the end of each line, while the width is in pixels. For a one-byte pixel
     format, width 10 and padding 2 give a line step of 12 bytes; leaving the padding out would
     shift each following line by 2 more. */
  BUFFER_INFO_XPADDING = 14,
  BUFFER_INFO_YPADDING = 15,
  BUFFER_INFO_FRAMEID = 16,
  BUFFER_INFO_IMAGEPRESENT = 17,
  BUFFER_INFO_IMAGEOFFSET = 18,
  BUFFER_INFO_PAYLOADTYPE = 19,
  /* The number means something only together with BUFFER_INFO_PIXELFORMAT_NAMESPACE, because
     different namespaces may use different numbers for the same format. Query both before choosing
     a conversion. */
  BUFFER_INFO_PIXELFORMAT = 20,
  BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
  /* The lines that really arrived, which can be fewer than configured when a line-scan frame ends
     early. Use it to bound reads of the image. */
  BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
  BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
  BUFFER_INFO_CHUNKLAYOUTID = 24,
  BUFFER_INFO_FILENAME = 25,
  BUFFER_INFO_PIXEL_ENDIANNESS = 26,
  BUFFER_INFO_DATA_SIZE = 27,
  BUFFER_INFO_TIMESTAMP_NS = 28,
  BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
  BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
  BUFFER_INFO_CUSTOM_ID = 1000
};

/* The maker's buffer information on GigE Vision and USB3 Vision streams: eight transfer-status
 * flags (BOOL8) and the payload type the library works with (SIZET). */
enum NORQ_BUFFER_INFO_CMD_LIST {
  /* These numbers lie above BUFFER_INFO_CUSTOM_ID, where each maker assigns its own meanings. Ask
     for them only after TL_INFO_ID has matched NORQ_TL_ID, since 1001 may mean something else to
     another producer. */
  NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE = 1001,
  NORQ_BUFFER_INFO_MISSING_PACKETS = 1002,
  NORQ_BUFFER_INFO_LEADER_INCOMPLETE = 1003,
  NORQ_BUFFER_INFO_TRAILER_INCOMPLETE = 1004,
  NORQ_BUFFER_INFO_INCONSISTENT_PACKET_ID = 1005,
  NORQ_BUFFER_INFO_LEADER_MISSING = 1006,
  NORQ_BUFFER_INFO_TRAILER_MISSING = 1007,
  NORQ_BUFFER_INFO_LACK_OF_RESOURCES = 1008,
  /* The one entry of this list that is not a flag: it needs a size_t buffer, so a helper that
     passes a single byte for the others cannot serve it. */
  NORQ_BUFFER_INFO_PAYLOAD_TYPE = 1009
};

/* Numbered independently of the buffer commands. Width is 5 here but 10 there, and 5 passed to
   DSGetBufferInfo would ask for BUFFER_INFO_IS_QUEUED, so keep each list with its own call. */
enum BUFFER_PART_INFO_CMD_LIST {
  BUFFER_PART_INFO_BASE = 0,
  BUFFER_PART_INFO_DATA_SIZE = 1,
  BUFFER_PART_INFO_DATA_TYPE = 2,
  BUFFER_PART_INFO_DATA_FORMAT = 3,
  BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
  BUFFER_PART_INFO_WIDTH = 5,
  BUFFER_PART_INFO_HEIGHT = 6,
  BUFFER_PART_INFO_XOFFSET = 7,
  BUFFER_PART_INFO_YOFFSET = 8,
  BUFFER_PART_INFO_XPADDING = 9,
  BUFFER_PART_INFO_SOURCE_ID = 10,
  BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
  BUFFER_PART_INFO_REGION_ID = 12,
  BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,
  BUFFER_PART_INFO_CUSTOM_ID = 1000
};

enum PAYLOADTYPE_INFO_IDS {
  PAYLOAD_TYPE_UNKNOWN = 0,
  PAYLOAD_TYPE_IMAGE = 1,
  PAYLOAD_TYPE_RAW_DATA = 2,
  PAYLOAD_TYPE_FILE = 3,
  PAYLOAD_TYPE_CHUNK_DATA = 4,
  PAYLOAD_TYPE_JPEG = 5,
  PAYLOAD_TYPE_JPEG2000 = 6,
  PAYLOAD_TYPE_H264 = 7,
  PAYLOAD_TYPE_CHUNK_ONLY = 8,
  /* The buffer holds several parts, each with its own type, format and size. Get their number from
     DSGetNumBufferParts and read each through DSGetBufferPartInfo with an index from 0 to that
     number minus one. */
  PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
  PAYLOAD_TYPE_MULTI_PART = 10,
  PAYLOAD_TYPE_GENDC = 11,
  PAYLOAD_TYPE_CUSTOM_ID = 1000
};

enum PIXELFORMAT_NAMESPACE_IDS {
  PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
  PIXELFORMAT_NAMESPACE_GEV = 1,
  PIXELFORMAT_NAMESPACE_IIDC = 2,
  PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
  PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
  PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

/* Matters for pixels wider than one byte: the 16-bit value 0x0123 lies in memory as 23 01 when
   little-endian and as 01 23 when big-endian. */
enum PIXELENDIANNESS_IDS { PIXELENDIANNESS_UNKNOWN = 0, PIXELENDIANNESS_LITTLE = 1, PIXELENDIANNESS_BIG = 2 };

enum PARTDATATYPE_IDS {
  PART_DATATYPE_UNKNOWN = 0,
  PART_DATATYPE_2D_IMAGE = 1,
  /* The planar types describe one plane, not a whole image. A triplanar picture therefore arrives
     as three parts, which the consumer has to put together. */
  PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
  PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
  PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
  PART_DATATYPE_3D_IMAGE = 5,
  PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
  PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
  PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
  PART_DATATYPE_CONFIDENCE_MAP = 9,
  PART_DATATYPE_CHUNKDATA = 10,
  PART_DATATYPE_JPEG = 11,
  PART_DATATYPE_JPEG2000 = 12,
  PART_DATATYPE_CUSTOM_ID = 1000
};

enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };

/* The default lets a buffer that is being filled finish first; KILL stops at once and does not
   wait for it, so such a buffer may hold only part of its data. */
enum ACQ_STOP_FLAGS_LIST { ACQ_STOP_FLAGS_DEFAULT = 0, ACQ_STOP_FLAGS_KILL = 1, ACQ_STOP_FLAGS_CUSTOM_ID = 1000 };

/* Operations of DSFlushQueue; they move buffers but revoke none. Take five announced buffers, two
   in the input pool, one in the output queue and two in neither: UNQUEUED_TO_INPUT leaves four in
   the input pool and the delivered one untouched, ALL_TO_INPUT puts all five there. */
enum ACQ_QUEUE_TYPE_LIST {
  ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
  ACQ_QUEUE_OUTPUT_DISCARD = 1,
  ACQ_QUEUE_ALL_TO_INPUT = 2,
  ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
  /* Empties both the input pool and the output queue. A buffer can be revoked only while it is in
     no queue, so tear-down does this after DSStopAcquisition and before DSRevokeBuffer. */
  ACQ_QUEUE_ALL_DISCARD = 4,
  ACQ_QUEUE_CUSTOM_ID = 1000
};

/* ---------------------------------------------------------------------------------------------
 * Ports and description URLs
 * ------------------------------------------------------------------------------------------- */
enum PORT_INFO_CMD_LIST {
  PORT_INFO_ID = 0,
  PORT_INFO_VENDOR = 1,
  PORT_INFO_MODEL = 2,
  PORT_INFO_TLTYPE = 3,
  PORT_INFO_MODULE = 4,
  /* Byte order of the registers behind the port, needed before a multi-byte value is used. The
     bytes 00 00 01 00 read through GCReadPort are 256 in big-endian and 65536 in little-endian
     order. */
  PORT_INFO_LITTLE_ENDIAN = 5,
  PORT_INFO_BIG_ENDIAN = 6,
  PORT_INFO_ACCESS_READ = 7,
  PORT_INFO_ACCESS_WRITE = 8,
  PORT_INFO_ACCESS_NA = 9,
  PORT_INFO_ACCESS_NI = 10,
  PORT_INFO_VERSION = 11,
  PORT_INFO_PORTNAME = 12,
  PORT_INFO_CUSTOM_ID = 1000
};

/* Says where the description is to be fetched. LOCAL means the port's own register space:
   "Local:cam.zip;1000;200" has hexadecimal numbers, so 512 bytes are read with GCReadPort from
   address 0x1000. */
enum URL_SCHEME_IDS { URL_SCHEME_LOCAL = 0, URL_SCHEME_HTTP = 1, URL_SCHEME_FILE = 2, URL_SCHEME_CUSTOM_ID = 1000 };

enum URL_INFO_CMD_LIST {
  URL_INFO_URL = 0,
  URL_INFO_SCHEMA_VER_MAJOR = 1,
  URL_INFO_SCHEMA_VER_MINOR = 2,
  URL_INFO_FILE_VER_MAJOR = 3,
  URL_INFO_FILE_VER_MINOR = 4,
  URL_INFO_FILE_VER_SUBMINOR = 5,
  URL_INFO_FILE_SHA1_HASH = 6,
  /* Together with URL_INFO_FILE_SIZE this gives the place of a LOCAL description without parsing
     the URL text. It has no use for the HTTP and FILE schemes. */
  URL_INFO_FILE_REGISTER_ADDRESS = 7,
  URL_INFO_FILE_SIZE = 8,
  URL_INFO_SCHEME = 9,
  URL_INFO_FILENAME = 10,
  URL_INFO_CUSTOM_ID = 1000
};

/* ---------------------------------------------------------------------------------------------
 * Events
 * ------------------------------------------------------------------------------------------- */
enum EVENT_TYPE_LIST {
  EVENT_ERROR = 0,
  /* EventGetData fills an EVENT_NEW_BUFFER_DATA for this type. Each delivered buffer belongs to
     the consumer until DSQueueBuffer gives it back; without that the input pool runs empty and
     acquisition has nothing to fill. */
  EVENT_NEW_BUFFER = 1,
  EVENT_FEATURE_INVALIDATE = 2,
  EVENT_FEATURE_CHANGE = 3,
  EVENT_REMOTE_DEVICE = 4,
  EVENT_MODULE = 5,
  EVENT_CUSTOM_ID = 1000
};

/* The maker's event types: device arrival/removal on an interface, a named device event, and
 * interface arrival/removal on the system. */
enum NORQ_EVENT_TYPE_LIST {
  /* 1001 is also NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE. They do not clash, because this one goes
     to GCRegisterEvent and the other to DSGetBufferInfo: a custom number is unique only within its
     own kind of command. */
  NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL = 1001,
  NORQ_EVENT_NAMED_DEVICE_EVENT = 1002,
  NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL = 1003
};

enum EVENT_INFO_CMD_LIST {
  EVENT_EVENT_TYPE = 0,
  EVENT_NUM_IN_QUEUE = 1,
  EVENT_NUM_FIRED = 2,
  /* Size for the buffer given to EventGetData. EVENT_INFO_DATA_SIZE_MAX instead covers the value
     that EventGetDataInfo extracts from it, so allocate the two from separate queries. */
  EVENT_SIZE_MAX = 3,
  EVENT_INFO_DATA_SIZE_MAX = 4,
  EVENT_INFO_CUSTOM_ID = 1000
};

enum EVENT_DATA_INFO_CMD_LIST {
  /* Commands of EventGetDataInfo, which decodes bytes already fetched by EventGetData and passed
     in as pInBuffer. The order is fixed: fetch first, then ask for the ID and the value from that
     same copy. */
  EVENT_DATA_ID = 0,
  EVENT_DATA_VALUE = 1,
  EVENT_DATA_NUMID = 2,
  EVENT_DATA_CUSTOM_ID = 1000
};

/* ---------------------------------------------------------------------------------------------
 * Records crossing the ABI (byte-packed)
 * ------------------------------------------------------------------------------------------- */
#pragma pack(push, 1)

/* One chunk of a buffer's chunk data, as DSGetBufferChunkData lists it. */
typedef struct S_SINGLE_CHUNK_DATA {
  /* Packing leaves no gaps: on a 64-bit platform the entry is 8 + 8 + 8 = 24 bytes, on a 32-bit
     one 8 + 4 + 4 = 16. */
  uint64_t ChunkID;
  /* Counted in bytes from the start of the buffer, and signed. Before reading, check that it is
     not negative and that offset plus length stays inside the buffer. */
  ptrdiff_t ChunkOffset;
  size_t ChunkLength;
} SINGLE_CHUNK_DATA;

/* One read or write of GCReadPortStacked / GCWritePortStacked. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
  /* Entries are worked through in array order, and piNumEntries returns how many succeeded. If 5
     go in and 2 come back, entries 0 and 1 were done and entry 2 failed; earlier writes are not
     undone. */
  uint64_t Address;
  void* pBuffer;
  size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* Data of a new-buffer event (EVENT_NEW_BUFFER). */
typedef struct S_EVENT_NEW_BUFFER {
  /* Valid with the data stream that sent the event; it is the handle to pass to DSGetBufferInfo
     and later to DSQueueBuffer. */
  BUFFER_HANDLE BufferHandle;
  void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* One device's answer to an action command (8 bytes; the layout is the producer's). */
typedef struct S_ActionCommandResult {
  uint32_t DeviceAddressIPv4;
  GC_ERROR Status;
} ActionCommandResult;

/* One log record handed to a logging callback: NUL-terminated texts in fixed fields and the
 * log4cpp priority number. */
#define NORQ_LOG_FIELD_SIZE 250
/* Callbacks receive this record as const void*, so its layout is part of the ABI. The offsets add
   up as 250 + 250 + 252 = 752, 4 more make 756, and two fields of 250 end at 1256. Changing one
   length moves every field after it. */
typedef struct S_ProducerLogRecord {
  char Category[250];   /* offset 0 */
  char Message[250];    /* offset 250 */
  /* Two bytes longer than NORQ_LOG_FIELD_SIZE, which puts Priority at 752, a multiple of 4. Use
     sizeof on the field when copying rather than the shared constant. */
  char Ndc[252];        /* offset 500 */
  /* In log4cpp a lower number is more severe: ERROR is 300 and DEBUG is 700. A filter that keeps
     errors and worse therefore tests for values up to 300. */
  int32_t Priority;     /* offset 752 */
  char ThreadName[250]; /* offset 756 */
  char Timestamp[250];  /* offset 1006 */
} ProducerLogRecord;    /* 1256 bytes */

#pragma pack(pop)

/* Callback given to GCRegisterLoggingCallback; it receives one ProducerLogRecord. */
typedef void (*ProducerLogCallbackFn)(const void* record);

/* Transport-layer ID of the maker's producer. */
#define NORQ_TL_ID "NORQ GenTL Producer"

/* ---------------------------------------------------------------------------------------------
 * Entry points, in the order of the library's resolution table (index 0 first).
 * X(name, parameter list)
 * ------------------------------------------------------------------------------------------- */
#define KELV_GENTL_ENTRY_POINTS(X)                                                                                     \
  /* 0-9: library, ports, event registration */                                                                        \
  X(GCGetInfo, (TL_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))                          \
  X(GCGetLastError, (GC_ERROR * piErrorCode, char* sErrText, size_t* piSize))                                          \
  X(GCInitLib, (void))                                                                                                 \
  X(GCCloseLib, (void))                                                                                                \
  X(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize))                                 \
  X(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize))                          \
  X(GCGetPortURL, (PORT_HANDLE hPort, char* sURL, size_t* piSize))                                                     \
  X(GCGetPortInfo, (PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize)) \
  X(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE * phEvent))                         \
  X(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID))                                               \
  /* 10-14: events */                                                                                                  \
  X(EventGetData, (EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout))                             \
  X(EventGetDataInfo, (EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,       \
                       INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize))                                    \
  X(EventGetInfo,                                                                                                      \
    (EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))             \
  X(EventFlush, (EVENT_HANDLE hEvent))                                                                                 \
  X(EventKill, (EVENT_HANDLE hEvent))                                                                                  \
  /* 15-22: transport-layer system */                                                                                  \
  X(TLOpen, (TL_HANDLE * phSystem))                                                                                    \
  X(TLClose, (TL_HANDLE hSystem))                                                                                      \
  X(TLGetInfo, (TL_HANDLE hSystem, TL_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))       \
  X(TLGetNumInterfaces, (TL_HANDLE hSystem, uint32_t * piNumIfaces))                                                   \
  X(TLGetInterfaceID, (TL_HANDLE hSystem, uint32_t iIndex, char* sID, size_t* piSize))                                 \
  X(TLGetInterfaceInfo, (TL_HANDLE hSystem, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,  \
                         void* pBuffer, size_t* piSize))                                                               \
  X(TLOpenInterface, (TL_HANDLE hSystem, const char* sIfaceID, IF_HANDLE* phIface))                                    \
  X(TLUpdateInterfaceList, (TL_HANDLE hSystem, bool8_t * pbChanged, uint64_t iTimeout))                                \
  /* 23-29: interfaces */                                                                                              \
  X(IFClose, (IF_HANDLE hIface))                                                                                       \
  X(IFGetInfo, (IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize)) \
  X(IFGetNumDevices, (IF_HANDLE hIface, uint32_t * piNumDevices))                                                      \
  X(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize))                              \
  X(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t * pbChanged, uint64_t iTimeout))                                    \
  X(IFGetDeviceInfo, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,        \
                      void* pBuffer, size_t* piSize))                                                                  \
  X(IFOpenDevice, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice))     \
  /* 30-35: devices */                                                                                                 \
  X(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE * phRemoteDevice))                                                    \
  X(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t * piNumDataStreams))                                           \
  X(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize))                    \
  X(DevOpenDataStream, (DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream))                       \
  X(DevGetInfo, (DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize)) \
  X(DevClose, (DEV_HANDLE hDevice))                                                                                    \
  /* 36-46: data streams and buffers */                                                                                \
  X(DSAnnounceBuffer, (DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer))   \
  X(DSAllocAndAnnounceBuffer, (DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer))          \
  X(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation))                                                  \
  X(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire))                  \
  X(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags))                                             \
  X(DSGetInfo,                                                                                                         \
    (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))          \
  X(DSGetBufferID, (DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE * phBuffer))                                 \
  X(DSClose, (DS_HANDLE hDataStream))                                                                                  \
  X(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate))                   \
  X(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer))                                                     \
  X(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE * piType,  \
                      void* pBuffer, size_t* piSize))                                                                  \
  /* 47-51: stacked port access, URL information, chunk data */                                                        \
  X(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t * piNumURLs))                                                       \
  X(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE * piType,           \
                       void* pBuffer, size_t* piSize))                                                                 \
  X(GCReadPortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY * pEntries, size_t * piNumEntries))               \
  X(GCWritePortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY * pEntries, size_t * piNumEntries))              \
  X(DSGetBufferChunkData,                                                                                              \
    (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA * pChunkData, size_t * piNumChunks))              \
  /* 52-56: parent handles, multi-part buffers */                                                                      \
  X(IFGetParentTL, (IF_HANDLE hIface, TL_HANDLE * phSystem))                                                           \
  X(DevGetParentIF, (DEV_HANDLE hDevice, IF_HANDLE * phIface))                                                         \
  X(DSGetParentDev, (DS_HANDLE hDataStream, DEV_HANDLE * phDevice))                                                    \
  X(DSGetNumBufferParts, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t * piNumParts))                        \
  X(DSGetBufferPartInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,                           \
                          BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))       \
  /* 57-61: the maker's logging additions */                                                                           \
  X(GCRegisterLoggingCallback, (ProducerLogCallbackFn callback))                                                       \
  X(GCUnregisterAllLoggingCallback, (void))                                                                            \
  X(GCUnregisterLoggingCallback, (ProducerLogCallbackFn callback))                                                     \
  X(GCSetLoggingCallbackPriorityLevel, (int32_t level))                                                                \
  X(GCGetLoggingCallbackPriorityLevel, (int32_t * level))                                                              \
  /* 62: action commands */                                                                                            \
  X(IFSendActionCommand, (IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey, uint32_t iGroupMask,              \
                          uint64_t iActionTime, uint32_t * piResultCount, ActionCommandResult * pResults))

/* A plain literal that the preprocessor does not compare with the list, so change both together.
   The position in the list is also the table index: inserting an entry in the middle would shift
   all later ones, and 63 entries mean indexes 0 to 62. */
#define KELV_GENTL_NUM_ENTRY_POINTS 63

/* ---------------------------------------------------------------------------------------------
 * GenTL 1.6 additions. A 1.5 producer exports none of them: consumers resolve them as optional.
 * ------------------------------------------------------------------------------------------- */
typedef int32_t FLOW_INFO_CMD;
typedef int32_t SEGMENT_INFO_CMD;

enum FLOW_INFO_CMD_LIST { FLOW_INFO_SIZE = 0, FLOW_INFO_CUSTOM_ID = 1000 };
enum SEGMENT_INFO_CMD_LIST { SEGMENT_INFO_BASE = 0, SEGMENT_INFO_SIZE = 1, SEGMENT_INFO_CUSTOM_ID = 1000 };

/* One query of DSGetBufferInfoStacked; iSize in/out as in DSGetBufferInfo, iResult its status. */
typedef struct S_DS_BUFFER_INFO_STACKED {
  /* Each entry names its own buffer, so one call can ask about several buffers, but they all
     belong to the one hDataStream argument. */
  BUFFER_HANDLE hBuffer;
  BUFFER_INFO_CMD iInfoCmd;
  INFO_DATATYPE iType;
  void* pBuffer;
  size_t iSize;
  /* Holds the outcome of this entry alone. Check it before using pBuffer or iSize, since one query
     can fail while its neighbours succeed. */
  GC_ERROR iResult;
} DS_BUFFER_INFO_STACKED;

/* One query of DSGetBufferPartInfoStacked. */
typedef struct S_DS_BUFFER_PART_INFO_STACKED {
  BUFFER_HANDLE hBuffer;
  uint32_t iPartIndex;
  BUFFER_PART_INFO_CMD iInfoCmd;
  INFO_DATATYPE iType;
  void* pBuffer;
  size_t iSize;
  GC_ERROR iResult;
} DS_BUFFER_PART_INFO_STACKED;

/* A list of its own, so that these names do not change the indexes or the count of the 63 above.
   Code that resolves entry points can then treat a missing name here as normal and a missing name
   there as an error. */
#define KELV_GENTL_ENTRY_POINTS_1_6(X)                                                                                 \
  X(DSGetBufferInfoStacked, (DS_HANDLE hDataStream, DS_BUFFER_INFO_STACKED * pInfoStacked, size_t iNumInfos))          \
  X(DSGetBufferPartInfoStacked, (DS_HANDLE hDataStream, DS_BUFFER_PART_INFO_STACKED * pInfoStacked, size_t iNumInfos)) \
  X(DSGetNumFlows, (DS_HANDLE hDataStream, uint32_t * piNumFlows))                                                     \
  X(DSGetFlowInfo, (DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd, INFO_DATATYPE * piType,        \
                    void* pBuffer, size_t* piSize))                                                                    \
  X(DSGetNumBufferSegments, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t * piNumSegments))                  \
  X(DSGetBufferSegmentInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iSegmentIndex,                     \
                             SEGMENT_INFO_CMD iInfoCmd, INFO_DATATYPE * piType, void* pBuffer, size_t* piSize))        \
  X(DSAnnounceCompositeBuffer, (DS_HANDLE hDataStream, size_t iNumSegments, void** ppSegments, size_t* piSizes,        \
                                void* pPrivate, BUFFER_HANDLE* phBuffer))

#define KELV_GENTL_NUM_ENTRY_POINTS_1_6 7

/* Declarations and function-pointer types (P<name>) of every entry point. */
#define KELV_GENTL_DECLARE(name, params) KELV_GENTL_API GC_ERROR name params;
/* For GCInitLib this gives typedef GC_ERROR(*PGCInitLib) (void), the type to which a symbol looked
   up at run time is cast. Because it comes from the same parameter list as the prototype, the two
   cannot drift apart. */
#define KELV_GENTL_POINTER_TYPE(name, params) typedef GC_ERROR(*P##name) params;
/* The four expansions produce 63 + 7 = 70 prototypes and as many pointer types. Only the two
   helper macros are undefined afterwards; the lists stay defined, so an including file can expand
   them with an X of its own, for example to build a table of names. */
KELV_GENTL_ENTRY_POINTS(KELV_GENTL_DECLARE)
KELV_GENTL_ENTRY_POINTS(KELV_GENTL_POINTER_TYPE)
KELV_GENTL_ENTRY_POINTS_1_6(KELV_GENTL_DECLARE)
KELV_GENTL_ENTRY_POINTS_1_6(KELV_GENTL_POINTER_TYPE)
#undef KELV_GENTL_DECLARE
#undef KELV_GENTL_POINTER_TYPE

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELV_GENTL_GENTLDEFS_H */
