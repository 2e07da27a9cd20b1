# Feature table of the simulated area-scan camera.
#
# The camera description XML and the C++ register map are both generated from this one
# table by tools/camera-description/generate_camera.py, so the two cannot disagree.
#
# FEATURES rows (built with F):
#   name      feature name as seen in the description
#   kind      int | float | bool | cmd | str | enum | reg
#   category  description category the feature belongs to
#   access    RW | RO | WO
#   length    register length in bytes (int/bool/enum/cmd 4, float 8, str and reg as given)
#   default   literal value, or "$token" resolved from the camera settings at run time
#   entries   enum entries: list of (name, value); selectors use their index as value
#   selector  name of the selector feature that indexes this register (one element per entry)
#   locked    write refused while TLParamsLocked is 1
#   locked_while  (selector, entry): not writable while the selector names that entry (the description
#             locks it with a formula; the camera's own refusal of such a write stays)
#   volatile  the camera changes the value on its own: the description marks it NoCache
#   persist   saved and restored by user sets (default: RW value features); the description
#             marks their registers as invalidated by UserSetLoad
#   derived   the camera computes the value from other settings (payload size, pixel size ...): the
#             description marks it NoCache, so a read after any change of those settings (or a user set
#             load) is current
#   transport None (both), "GEV" or "U3V"
#   min/max/inc, unit, tooltip, visibility as in the description; pmax names the feature giving
#             the maximum; limit=(A, B) makes the maximum A - B

def F(name, kind, category, access="RW", tooltip="", **kw):
    row = dict(name=name, kind=kind, category=category, access=access, tooltip=tooltip)
    row.update(kw)
    return row


def entries(*names, start=0):
    return [(n, i + start) for i, n in enumerate(names)]


CATEGORY_BASES = [
    ("DeviceControl", 0x0000, "Device information and control."),
    ("ImageFormatControl", 0x1000, "Image format and region of interest."),
    ("AcquisitionControl", 0x2000, "Acquisition and trigger control."),
    ("AnalogControl", 0x3000, "Gain, black level and white balance."),
    ("LUTControl", 0x4000, "Look-up table control."),
    ("DigitalIOControl", 0x5000, "Digital input and output lines."),
    ("CounterAndTimerControl", 0x5800, "Counters and timers."),
    ("EventControl", 0x6000, "Device event notification."),
    ("ChunkDataControl", 0x7000, "Chunk data appended to the image."),
    ("FileAccessControl", 0x8000, "Access to the files stored on the device."),
    ("UserSetControl", 0x9000, "Saving and loading of user sets."),
    ("TransportLayerControl", 0xA000, "Transport layer settings."),
]

# Known pixel formats: name, PFNC code, colour filter. A camera offers the subset named in
# its settings; the others stay in the description but are not implemented.
PIXEL_FORMATS = [
    ("Mono8", 0x01080001, "None"),
    ("Mono10", 0x01100003, "None"),
    ("Mono10Packed", 0x010C0004, "None"),
    ("Mono12", 0x01100005, "None"),
    ("Mono12Packed", 0x010C0006, "None"),
    ("Mono14", 0x01100025, "None"),
    ("Mono16", 0x01100007, "None"),
    ("Mono10p", 0x010A0046, "None"),
    ("Mono12p", 0x010C0047, "None"),
    ("BayerGR8", 0x01080008, "BayerGR"),
    ("BayerRG8", 0x01080009, "BayerRG"),
    ("BayerGB8", 0x0108000A, "BayerGB"),
    ("BayerBG8", 0x0108000B, "BayerBG"),
    ("BayerGR10", 0x0110000C, "BayerGR"),
    ("BayerRG10", 0x0110000D, "BayerRG"),
    ("BayerGB10", 0x0110000E, "BayerGB"),
    ("BayerBG10", 0x0110000F, "BayerBG"),
    ("BayerGR12", 0x01100010, "BayerGR"),
    ("BayerRG12", 0x01100011, "BayerRG"),
    ("BayerGB12", 0x01100012, "BayerGB"),
    ("BayerBG12", 0x01100013, "BayerBG"),
    ("BayerGR12Packed", 0x010C002A, "BayerGR"),
    ("BayerRG12Packed", 0x010C002B, "BayerRG"),
    ("BayerGB12Packed", 0x010C002C, "BayerGB"),
    ("BayerBG12Packed", 0x010C002D, "BayerBG"),
    ("BayerGR16", 0x0110002E, "BayerGR"),
    ("BayerRG16", 0x0110002F, "BayerRG"),
    ("BayerGB16", 0x01100030, "BayerGB"),
    ("BayerBG16", 0x01100031, "BayerBG"),
    ("BayerGR10p", 0x010A0056, "BayerGR"),
    ("BayerRG10p", 0x010A0058, "BayerRG"),
    ("BayerGB10p", 0x010A0054, "BayerGB"),
    ("BayerBG10p", 0x010A0052, "BayerBG"),
    ("BayerGR12p", 0x010C0057, "BayerGR"),
    ("BayerRG12p", 0x010C0059, "BayerRG"),
    ("BayerGB12p", 0x010C0055, "BayerGB"),
    ("BayerBG12p", 0x010C0053, "BayerBG"),
    ("RGB8", 0x02180014, "None"),
    ("BGR8", 0x02180015, "None"),
    ("RGBa8", 0x02200016, "None"),
    ("BGRa8", 0x02200017, "None"),
    ("YUV422Packed", 0x0210001F, "None"),
    ("YCbCr422_8", 0x0210003B, "None"),
    # Compressed payloads (GigE Vision namespace codes); sizes count the decompressed 8-bit samples.
    ("LLCMono8", 0x81080070, "None"),
    ("LLCBayerRG8", 0x81080071, "BayerRG"),
    ("JPEGMono8", 0x81080080, "None"),
    ("JPEGColor8", 0x81080081, "None"),
    # 12-bit JPEG payloads, one per Bayer colour plane.
    ("R12_Jpeg", 0x020C004A, "None"),
    ("GR12_Jpeg", 0x020C004B, "None"),
    ("GB12_Jpeg", 0x020C004C, "None"),
    ("B12_Jpeg", 0x020C004D, "None"),
]

# PixelSize entries: the value is the index, not the bit count.
PIXEL_SIZES = ["Bpp1", "Bpp2", "Bpp4", "Bpp8", "Bpp10", "Bpp12", "Bpp14", "Bpp16",
               "Bpp20", "Bpp24", "Bpp30", "Bpp32", "Bpp36", "Bpp48", "Bpp64", "Bpp96"]

COLOR_FILTERS = ["None", "BayerRG", "BayerGB", "BayerGR", "BayerBG"]

# Device events. Payload fields: (feature suffix, offset in payload, length, signed).
# Every event also has E (the event ID, in the header), ETimestamp (header).
EVENTS = [
    dict(name="ExposureEnd", id=0x9001, payload=8,
         fields=[("FrameID", 0, 8, False)]),
    dict(name="FrameStart", id=0x9002, payload=8,
         fields=[("FrameID", 0, 8, False)]),
    dict(name="Error", id=0x9003, payload=12,
         fields=[("FrameID", 0, 8, False), ("Code", 8, 4, True)]),
    dict(name="Inference", id=0x9004, payload=16,
         fields=[("Result", 0, 4, True), ("Confidence", 4, 4, False), ("FrameID", 8, 8, False)]),
]
TEST_EVENT = dict(name="Test", id=0x9FFF, payload=0, fields=[])

# Event message headers, by transport: (header length, event ID offset, timestamp offset).
EVENT_HEADERS = {"U3V": (12, 2, 4), "GEV": (16, 2, 8)}

# Chunks: ChunkSelector entry, chunk ID, data length, value features
# (feature, kind, offset, length, signed).
CHUNKS = [
    dict(entry="Image", id=0x00000001, length=0, fields=[]),
    dict(entry="CRC", id=0x00000002, length=4, fields=[("ChunkCRC", "int", 0, 4, False)]),
    dict(entry="FrameID", id=0x00000003, length=8, fields=[("ChunkFrameID", "int", 0, 8, False)]),
    dict(entry="Timestamp", id=0x00000004, length=8, fields=[("ChunkTimestamp", "int", 0, 8, False)]),
    dict(entry="ExposureTime", id=0x00000005, length=8, fields=[("ChunkExposureTime", "float", 0, 8, False)]),
    dict(entry="Gain", id=0x00000006, length=8, fields=[("ChunkGain", "float", 0, 8, False)]),
    dict(entry="Width", id=0x00000007, length=4, fields=[("ChunkWidth", "int", 0, 4, False)]),
    dict(entry="Height", id=0x00000008, length=4, fields=[("ChunkHeight", "int", 0, 4, False)]),
    dict(entry="OffsetX", id=0x00000009, length=4, fields=[("ChunkOffsetX", "int", 0, 4, False)]),
    dict(entry="OffsetY", id=0x0000000A, length=4, fields=[("ChunkOffsetY", "int", 0, 4, False)]),
    dict(entry="PixelFormat", id=0x0000000B, length=4, fields=[("ChunkPixelFormat", "enum", 0, 4, False)]),
    dict(entry="Inference", id=0x0000000C, length=32, fields=[
        ("ChunkInferenceFrameId", "int", 0, 8, False),
        ("ChunkInferenceResult", "int", 8, 4, True),
        ("ChunkInferenceConfidence", "conf", 12, 4, False),
        ("ChunkInferenceBoundingBoxResult", "reg", 16, 16, False)]),
]

# Files of the simulated file store: name, writable, capacity.
FILES = [("UserSetDefault", False, 256), ("UserFile1", True, 4096), ("UserData", True, 4096)]
FILE_ACCESS_BUFFER_LENGTH = 256

USER_SETS = ["Default", "UserSet0", "UserSet1"]

LINES = ["Line0", "Line1", "Line2", "Line3"]
TRIGGER_SOURCES = entries("Software", "Line0", "Line1", "Line2", "Line3")

GUI_MANIFEST_ADDRESS = 0xB000
DESCRIPTION_ADDRESS = 0x10000000
GUI_ADDRESS = 0x18000000

FEATURES = [
    # --- DeviceControl
    F("DeviceType", "enum", "DeviceControl", "RO", "Type of the device.",
      entries=entries("Transmitter", "Receiver", "Transceiver", "Peripheral"), default=0),
    F("DeviceScanType", "enum", "DeviceControl", "RO", "Scan type of the sensor.",
      entries=entries("Areascan"), default=0),
    F("DeviceVendorName", "str", "DeviceControl", "RO", "Name of the manufacturer.", length=32, default="$vendor"),
    F("DeviceModelName", "str", "DeviceControl", "RO", "Model of the device.", length=32, default="$model"),
    F("DeviceFamilyName", "str", "DeviceControl", "RO", "Product family of the device.", length=32,
      default="NORQ simulated cameras"),
    F("DeviceManufacturerInfo", "str", "DeviceControl", "RO", "Additional manufacturer information.",
      length=48, default="Simulated camera"),
    F("DeviceVersion", "str", "DeviceControl", "RO", "Version of the device.", length=32, default="$deviceVersion"),
    F("DeviceFirmwareVersion", "str", "DeviceControl", "RO", "Version of the firmware.", length=32, default="1.0.0"),
    F("DeviceSerialNumber", "str", "DeviceControl", "RO", "Serial number of the device.", length=16,
      default="$serial"),
    F("DeviceID", "str", "DeviceControl", "RO", "Identifier of the device (its serial number).", length=16,
      default="$serial"),
    F("DeviceUserID", "str", "DeviceControl", "RW", "User-programmable name of the device.", length=32,
      default="$userId", persist=False),
    F("DeviceSFNCVersionMajor", "int", "DeviceControl", "RO", "Major version of the feature naming convention.",
      default=2, visibility="Expert"),
    F("DeviceSFNCVersionMinor", "int", "DeviceControl", "RO", "Minor version of the feature naming convention.",
      default=7, visibility="Expert"),
    F("DeviceSFNCVersionSubMinor", "int", "DeviceControl", "RO",
      "Sub-minor version of the feature naming convention.", default=0, visibility="Expert"),
    F("DeviceTLType", "enum", "DeviceControl", "RO", "Transport layer type of the device.",
      entries=entries("GigEVision", "CameraLink", "CameraLinkHS", "CoaXPress", "USB3Vision", "Custom"),
      default="$tlType"),
    F("DeviceRegistersEndianness", "enum", "DeviceControl", "RO", "Byte order of the device registers.",
      entries=entries("Little", "Big"), default="$bigEndian", visibility="Expert"),
    F("DeviceTemperatureSelector", "enum", "DeviceControl", "RW", "Selects the temperature sensor.",
      entries=entries("Sensor"), default=0, visibility="Expert", persist=False),
    F("DeviceTemperature", "float", "DeviceControl", "RO", "Temperature at the selected sensor.",
      selector="DeviceTemperatureSelector", default=42.5, unit="C", visibility="Expert"),
    F("Timestamp", "int", "DeviceControl", "RO", "Current device time in nanoseconds.", length=8,
      default=0, volatile=True, visibility="Expert", unit="ns"),
    F("TimestampLatch", "cmd", "DeviceControl", "WO", "Latches the device time into TimestampLatchValue.",
      visibility="Expert"),
    F("TimestampLatchValue", "int", "DeviceControl", "RO", "Device time latched by TimestampLatch.", length=8,
      default=0, visibility="Expert", unit="ns"),
    F("TimestampReset", "cmd", "DeviceControl", "WO", "Resets the device time to zero.", visibility="Expert"),
    F("DeviceCharacterSet", "enum", "DeviceControl", "RO", "Character set of the device's strings.",
      entries=entries("UTF8", "ASCII"), default=1, visibility="Expert"),
    F("DeviceIndicatorMode", "enum", "DeviceControl", "RW", "Behaviour of the device's status LED.",
      entries=entries("Inactive", "Active", "ErrorStatus"), default=1, visibility="Expert"),
    F("DeviceLinkThroughputLimitMode", "enum", "DeviceControl", "RW", "Limits the link throughput.",
      entries=[("Off", 0), ("On", 1)], default=0, visibility="Expert"),
    F("DeviceLinkThroughputLimit", "int", "DeviceControl", "RW", "Throughput limit of the link in bytes per second.",
      default=400000000, min=1000000, max=1000000000, inc=1, unit="Bps", visibility="Expert"),
    F("Test0001", "int", "DeviceControl", "RW", "Test register of the device.", default=0,
      min=0, max=0xFFFF, visibility="Guru", persist=False),
    F("V3_3Enable", "bool", "DeviceControl", "RW", "Enables the 3.3 V output.", default=0,
      visibility="Guru", persist=False),

    # --- ImageFormatControl
    F("SensorWidth", "int", "ImageFormatControl", "RO", "Effective width of the sensor in pixels.",
      default="$sensorWidth", visibility="Expert"),
    F("SensorHeight", "int", "ImageFormatControl", "RO", "Effective height of the sensor in pixels.",
      default="$sensorHeight", visibility="Expert"),
    F("WidthMax", "int", "ImageFormatControl", "RO", "Maximum width of the image.", default="$sensorWidth",
      visibility="Expert"),
    F("HeightMax", "int", "ImageFormatControl", "RO", "Maximum height of the image.", default="$sensorHeight",
      visibility="Expert"),
    F("Width", "int", "ImageFormatControl", "RW", "Width of the image in pixels.", default="$sensorWidth",
      min=8, limit=("WidthMax", "OffsetX"), inc=8, locked=True, unit="px"),
    F("Height", "int", "ImageFormatControl", "RW", "Height of the image in pixels.", default="$sensorHeight",
      min=2, limit=("HeightMax", "OffsetY"), inc=2, locked=True, unit="px"),
    F("OffsetX", "int", "ImageFormatControl", "RW", "Horizontal offset of the region of interest.", default=0,
      min=0, limit=("WidthMax", "Width"), inc=8, locked=True, unit="px"),
    F("OffsetY", "int", "ImageFormatControl", "RW", "Vertical offset of the region of interest.", default=0,
      min=0, limit=("HeightMax", "Height"), inc=2, locked=True, unit="px"),
    F("ReverseX", "bool", "ImageFormatControl", "RW", "Flips the image horizontally.", default=0),
    F("ReverseY", "bool", "ImageFormatControl", "RW", "Flips the image vertically.", default=0),
    F("PixelFormat", "enum", "ImageFormatControl", "RW", "Format of the pixels delivered by the camera.",
      entries=[(n, c) for n, c, _ in PIXEL_FORMATS], default="$pixelFormat", locked=True, implemented_mask=True),
    F("PixelSize", "enum", "ImageFormatControl", "RO", "Total size in bits of one pixel.",
      entries=entries(*PIXEL_SIZES), default="$pixelSize", derived=True),
    F("PixelColorFilter", "enum", "ImageFormatControl", "RO", "Colour filter pattern of the pixel format.",
      entries=entries(*COLOR_FILTERS), default="$colorFilter", derived=True),
    F("PixelDynamicRangeMin", "int", "ImageFormatControl", "RO", "Minimum value a pixel can take.", default=0,
      visibility="Expert"),
    F("PixelDynamicRangeMax", "int", "ImageFormatControl", "RO", "Maximum value a pixel can take.",
      default="$dynamicRangeMax", visibility="Expert", derived=True),
    F("AdcBitDepth", "enum", "ImageFormatControl", "RW", "Bit depth of the analog-to-digital conversion.",
      entries=entries("Bit8", "Bit10", "Bit12"), default=2, visibility="Expert"),
    F("TestPatternGeneratorSelector", "enum", "ImageFormatControl", "RW", "Selects the test pattern generator.",
      entries=entries("Sensor"), default=0, persist=False, visibility="Expert"),
    F("TestPattern", "enum", "ImageFormatControl", "RW", "Test pattern generated in place of the image.",
      entries=entries("Off", "Increment", "SensorTestPattern"), selector="TestPatternGeneratorSelector", default=1),

    # --- AcquisitionControl
    F("AcquisitionMode", "enum", "AcquisitionControl", "RW", "Acquisition mode of the device.",
      entries=entries("Continuous", "SingleFrame", "MultiFrame"), default=0, locked=True),
    F("AcquisitionStart", "cmd", "AcquisitionControl", "WO", "Starts the acquisition of images."),
    F("AcquisitionStop", "cmd", "AcquisitionControl", "WO", "Stops the acquisition at the end of the frame."),
    F("AcquisitionFrameCount", "int", "AcquisitionControl", "RW", "Number of frames in MultiFrame mode.",
      default=1, min=1, max=65535),
    F("AcquisitionFrameRateEnable", "bool", "AcquisitionControl", "RW",
      "Controls the frame rate with AcquisitionFrameRate.", default=1),
    F("AcquisitionFrameRateMax", "float", "AcquisitionControl", "RO", "Highest frame rate the camera reaches.",
      default="$frameRateMax", unit="Hz", visibility="Invisible", internal=True),
    F("AcquisitionFrameRate", "float", "AcquisitionControl", "RW", "Frame rate in frames per second.",
      default="$frameRate", min=0.1, pmax="AcquisitionFrameRateMax", unit="Hz"),
    F("AcquisitionBurstFrameCount", "int", "AcquisitionControl", "RW", "Number of frames per burst trigger.",
      default=1, min=1, max=255),
    F("AcquisitionResultingFrameRate", "float", "AcquisitionControl", "RO",
      "Frame rate the current settings give, in frames per second.", default="$resultingFrameRate", unit="Hz",
      derived=True),
    F("TriggerSelector", "enum", "AcquisitionControl", "RW", "Selects the trigger to configure.",
      entries=entries("FrameStart", "AcquisitionStart"), default=0, persist=False),
    F("TriggerMode", "enum", "AcquisitionControl", "RW", "Turns the selected trigger on or off.",
      entries=[("Off", 0), ("On", 1)], selector="TriggerSelector", default=0),
    F("TriggerSource", "enum", "AcquisitionControl", "RW", "Source of the selected trigger.",
      entries=TRIGGER_SOURCES, selector="TriggerSelector", default=0),
    F("TriggerActivation", "enum", "AcquisitionControl", "RW", "Edge or level that activates the trigger.",
      entries=entries("RisingEdge", "FallingEdge", "AnyEdge", "LevelHigh", "LevelLow"),
      selector="TriggerSelector", default=0),
    F("TriggerSoftware", "cmd", "AcquisitionControl", "WO", "Generates a software trigger.",
      selector="TriggerSelector"),
    F("TriggerDelay", "float", "AcquisitionControl", "RW", "Delay between trigger and activation in us.",
      selector="TriggerSelector", default=0.0, min=0.0, max=1000000.0, unit="us"),
    F("TriggerOverlap", "enum", "AcquisitionControl", "RW", "Whether a trigger may overlap the previous frame.",
      entries=entries("Off", "ReadOut", "PreviousFrame"), selector="TriggerSelector", default=0),
    F("ExposureMode", "enum", "AcquisitionControl", "RW", "Operation mode of the exposure.",
      entries=entries("Timed", "TriggerWidth"), default=0),
    F("ExposureTime", "float", "AcquisitionControl", "RW", "Exposure time in microseconds.",
      default=10000.0, min=10.0, max=1000000.0, unit="us"),
    F("ExposureAuto", "enum", "AcquisitionControl", "RW", "Automatic exposure mode.",
      entries=entries("Off", "Once", "Continuous"), default=0),
    F("AutoExposureMeteringMode", "enum", "AcquisitionControl", "RW", "Metering used by automatic exposure.",
      entries=entries("Average", "Spot", "CenterWeighted", "HistgramPeak"), default=0, visibility="Expert"),
    F("SensorShutterMode", "enum", "AcquisitionControl", "RW", "Shutter mode of the sensor.",
      entries=entries("Global"), default=0, visibility="Expert"),

    # --- AnalogControl
    F("GainSelector", "enum", "AnalogControl", "RW", "Selects the gain to configure.",
      entries=entries("All"), default=0, persist=False),
    F("Gain", "float", "AnalogControl", "RW", "Gain in dB.", selector="GainSelector",
      default=0.0, min=0.0, max=24.0, unit="dB"),
    F("GainAuto", "enum", "AnalogControl", "RW", "Automatic gain mode.",
      entries=entries("Off", "Once", "Continuous"), default=0),
    F("BlackLevelSelector", "enum", "AnalogControl", "RW", "Selects the black level to configure.",
      entries=entries("All"), default=0, persist=False),
    F("BlackLevel", "float", "AnalogControl", "RW", "Black level offset.", selector="BlackLevelSelector",
      default=0.0, min=0.0, max=255.0),
    F("Gamma", "float", "AnalogControl", "RW", "Gamma correction of the pixel intensity.",
      default=1.0, min=0.25, max=4.0),
    F("GammaEnable", "bool", "AnalogControl", "RW", "Enables gamma correction.", default=0),
    F("BalanceRatioSelector", "enum", "AnalogControl", "RW", "Selects the colour channel to balance.",
      entries=entries("Red", "Green", "Blue"), default=0, persist=False),
    F("BalanceRatio", "float", "AnalogControl", "RW", "Ratio applied to the selected colour channel.",
      selector="BalanceRatioSelector", default=1.0, min=0.0, max=8.0),
    F("BalanceWhiteAuto", "enum", "AnalogControl", "RW", "Automatic white balance mode.",
      entries=entries("Off", "Once", "Continuous"), default=0),

    F("ColorTransformationSelector", "enum", "AnalogControl", "RW", "Selects the colour transformation.",
      entries=entries("RGBtoRGB"), default=0, persist=False, visibility="Expert"),
    F("ColorTransformationEnable", "bool", "AnalogControl", "RW", "Enables the colour transformation.",
      default=0, visibility="Expert"),
    F("ColorTransformationValueSelector", "enum", "AnalogControl", "RW",
      "Selects the coefficient of the colour transformation matrix.",
      entries=entries("Gain00", "Gain01", "Gain02", "Gain10", "Gain11", "Gain12", "Gain20", "Gain21", "Gain22",
                      "Offset0", "Offset1", "Offset2"), default=0, persist=False, visibility="Expert"),
    F("ColorTransformationValue", "float", "AnalogControl", "RW", "Selected coefficient of the transformation.",
      selector="ColorTransformationValueSelector", default="$colorMatrix", min=-8.0, max=8.0, visibility="Expert"),

    # --- LUTControl
    F("LUTSelector", "enum", "LUTControl", "RW", "Selects the look-up table.",
      entries=entries("LUT1"), default=0, persist=False),
    F("LUTEnable", "bool", "LUTControl", "RW", "Enables the selected look-up table.", default=0),
    F("LUTIndex", "int", "LUTControl", "RW", "Index of the look-up table entry.", default=0,
      min=0, max=255, persist=False),
    F("LUTValue", "int", "LUTControl", "RW", "Value of the selected look-up table entry.", selector="LUTIndex",
      count=256, default="$identity", min=0, max=255, value_all="LUTValueAll"),

    # --- DigitalIOControl
    F("LineSelector", "enum", "DigitalIOControl", "RW", "Selects the physical line.",
      entries=entries(*LINES), default=0, persist=False),
    F("LineMode", "enum", "DigitalIOControl", "RW", "Input or output mode of the line.",
      entries=entries("Input", "Output"), selector="LineSelector", default=0),
    F("LineInverter", "bool", "DigitalIOControl", "RW", "Inverts the signal of the line.",
      selector="LineSelector", default=0),
    F("LineStatus", "bool", "DigitalIOControl", "RO", "Current status of the line.",
      selector="LineSelector", default=0),
    F("LineSource", "enum", "DigitalIOControl", "RW", "Source of the signal driven on an output line.",
      entries=entries("Off", "ExposureActive", "FrameTriggerWait", "UserOutput0", "UserOutput1"),
      selector="LineSelector", default=0),
    F("LineStatusAll", "int", "DigitalIOControl", "RO", "Status of all lines, one bit per line.", default=0),
    F("UserOutputSelector", "enum", "DigitalIOControl", "RW", "Selects the user output.",
      entries=entries("UserOutput0", "UserOutput1"), default=0, persist=False),
    F("UserOutputValue", "bool", "DigitalIOControl", "RW", "Value of the selected user output.",
      selector="UserOutputSelector", default=0),

    # --- CounterAndTimerControl
    F("CounterSelector", "enum", "CounterAndTimerControl", "RW", "Selects the counter.",
      entries=entries("Counter0", "Counter1"), default=0, persist=False, visibility="Expert"),
    F("CounterEventSource", "enum", "CounterAndTimerControl", "RW", "Signal the selected counter counts.",
      entries=entries("Off", "MHzTick", "Line0", "Line1", "ExposureStart", "ExposureEnd"), selector="CounterSelector",
      default=0, visibility="Expert"),
    F("CounterResetSource", "enum", "CounterAndTimerControl", "RW", "Signal that resets the selected counter.",
      entries=entries("Off", "Line0", "Line1", "ExposureStart"), selector="CounterSelector", default=0,
      visibility="Expert"),
    F("CounterValue", "int", "CounterAndTimerControl", "RW", "Current value of the selected counter.",
      selector="CounterSelector", default=0, min=0, max=0xFFFFFFFF, persist=False, visibility="Expert"),
    F("CounterReset", "cmd", "CounterAndTimerControl", "WO", "Resets the selected counter.",
      selector="CounterSelector", visibility="Expert"),
    F("TimerSelector", "enum", "CounterAndTimerControl", "RW", "Selects the timer.",
      entries=entries("Timer0", "Timer1"), default=0, persist=False, visibility="Expert"),
    F("TimerTriggerSource", "enum", "CounterAndTimerControl", "RW", "Signal that starts the selected timer.",
      entries=entries("Off", "FrameStart", "ExposureStart", "ExposureEnd", "Line0"), selector="TimerSelector",
      default=0, visibility="Expert"),
    F("TimerDuration", "float", "CounterAndTimerControl", "RW", "Duration of the timer pulse in us.",
      selector="TimerSelector", default=1000.0, min=0.0, max=10000000.0, unit="us", visibility="Expert"),
    F("TimerDelay", "float", "CounterAndTimerControl", "RW", "Delay before the timer pulse in us.",
      selector="TimerSelector", default=0.0, min=0.0, max=10000000.0, unit="us", visibility="Expert"),
    F("TimerReset", "cmd", "CounterAndTimerControl", "WO", "Resets the selected timer.",
      selector="TimerSelector", visibility="Expert"),

    # --- EventControl (event data features are generated from EVENTS)
    F("EventSelector", "enum", "EventControl", "RW", "Selects the event to configure.",
      entries=entries(*[e["name"] for e in EVENTS]), default=0, persist=False),
    F("EventNotification", "enum", "EventControl", "RW", "Turns the notification of the selected event on or off.",
      entries=[("Off", 0), ("On", 1)], selector="EventSelector", default=0),
    F("TestEventGenerate", "cmd", "EventControl", "WO", "Generates a test event.", visibility="Expert"),

    # --- ChunkDataControl (chunk value features are generated from CHUNKS)
    F("ChunkModeActive", "bool", "ChunkDataControl", "RW", "Appends chunk data to the image.", default=0,
      locked=True),
    F("ChunkSelector", "enum", "ChunkDataControl", "RW", "Selects the chunk to enable or disable.",
      entries=entries(*[c["entry"] for c in CHUNKS]), default=0, persist=False),
    F("ChunkEnable", "bool", "ChunkDataControl", "RW", "Includes the selected chunk in the payload.",
      selector="ChunkSelector", default="$chunkEnable", locked=True),

    # --- FileAccessControl
    F("FileSelector", "enum", "FileAccessControl", "RW", "Selects the file to operate on.",
      entries=entries(*[f[0] for f in FILES]), default=0, persist=False, visibility="Guru"),
    F("FileOperationSelector", "enum", "FileAccessControl", "RW", "Selects the file operation to execute.",
      entries=entries("Open", "Close", "Read", "Write", "Delete"), selector="FileSelector", default=0,
      persist=False, visibility="Guru"),
    F("FileOpenMode", "enum", "FileAccessControl", "RW", "Access mode in which the file is opened.",
      entries=entries("Read", "Write", "ReadWrite"), selector="FileSelector", default=0, persist=False,
      visibility="Guru"),
    F("FileOperationExecute", "cmd", "FileAccessControl", "WO", "Executes the selected file operation.",
      selector="FileSelector", visibility="Guru"),
    F("FileAccessOffset", "int", "FileAccessControl", "RW", "Byte offset of the file access.", default=0,
      min=0, max=max(f[2] for f in FILES), persist=False, visibility="Guru"),
    F("FileAccessLength", "int", "FileAccessControl", "RW", "Number of bytes to read or write.",
      default=0, min=0, max=FILE_ACCESS_BUFFER_LENGTH, persist=False, visibility="Guru"),
    F("FileAccessBuffer", "reg", "FileAccessControl", "RW", "Exchange buffer of the file access.",
      length=FILE_ACCESS_BUFFER_LENGTH, persist=False, visibility="Guru"),
    F("FileOperationStatus", "enum", "FileAccessControl", "RO", "Status of the last file operation.",
      entries=entries("Success", "Failure", "Overflow"), default=0, volatile=True, visibility="Guru"),
    F("FileOperationResult", "int", "FileAccessControl", "RO",
      "Number of bytes transferred by the last read or write.", default=0, volatile=True,
      visibility="Guru"),
    F("FileSize", "int", "FileAccessControl", "RO", "Size of the selected file in bytes.",
      selector="FileSelector", default="$fileSize", volatile=True, visibility="Guru"),

    # --- UserSetControl
    F("UserSetSelector", "enum", "UserSetControl", "RW", "Selects the user set to load or save.",
      entries=entries(*USER_SETS), default=0, persist=False),
    F("UserSetLoad", "cmd", "UserSetControl", "WO", "Loads the selected user set into the camera."),
    F("UserSetSave", "cmd", "UserSetControl", "WO", "Saves the current settings into the selected user set.",
      locked_while=("UserSetSelector", "Default")),
    F("UserSetDefault", "enum", "UserSetControl", "RW", "User set loaded when the camera starts.",
      entries=entries(*USER_SETS), default=0, persist=False),

    # --- TransportLayerControl
    F("PayloadSize", "int", "TransportLayerControl", "RO", "Size in bytes of one image payload.",
      default="$payloadSize", derived=True),
    F("TLParamsLocked", "int", "TransportLayerControl", "RW",
      "Locks the parameters that must not change during acquisition.", default=0, min=0, max=1,
      persist=False, visibility="Invisible"),
    F("GuiXmlManifestAddress", "int", "TransportLayerControl", "RO", "Address of the GUI description manifest.",
      length=8, default=GUI_MANIFEST_ADDRESS, visibility="Invisible"),
    F("GevSCPSPacketSize", "int", "TransportLayerControl", "RW", "Packet size of the stream channel in bytes.",
      default=1500, min=576, max=9000, inc=4, transport="GEV", locked=True, visibility="Expert"),
    F("GevGVCPPendingAck", "bool", "TransportLayerControl", "RW",
      "Enables pending acknowledges for long control operations.", default=0, transport="GEV",
      visibility="Expert"),
    F("GevCurrentIPAddress", "int", "TransportLayerControl", "RO", "Current IP address of the device.",
      default="$ipAddress", transport="GEV", visibility="Expert", representation="IPV4Address"),
    F("aPAUSEMACCtrlFramesTransmitted", "int", "TransportLayerControl", "RO",
      "Number of PAUSE frames the device transmitted.", default=0, transport="GEV", visibility="Guru"),
    F("aPAUSEMACCtrlFramesReceived", "int", "TransportLayerControl", "RO",
      "Number of PAUSE frames the device received.", default=0, transport="GEV", visibility="Guru"),
    # The network settings of the GigE Vision interface (one interface, so no GevInterfaceSelector).
    F("GevMACAddress", "int", "TransportLayerControl", "RO", "MAC address of the network interface.",
      length=8, default="$macAddress", transport="GEV", visibility="Expert", representation="MACAddress"),
    F("GevCurrentIPConfigurationLLA", "bool", "TransportLayerControl", "RO",
      "Link-local addressing is enabled (always on).", default=1, transport="GEV", visibility="Expert"),
    F("GevCurrentIPConfigurationDHCP", "bool", "TransportLayerControl", "RW",
      "Enables DHCP to obtain the IP address.", default=1, transport="GEV", visibility="Expert"),
    F("GevCurrentIPConfigurationPersistentIP", "bool", "TransportLayerControl", "RW",
      "Enables the persistent IP address at the next start.", default=0, transport="GEV", visibility="Expert"),
    F("GevCurrentSubnetMask", "int", "TransportLayerControl", "RO", "Current subnet mask of the device.",
      default="$subnetMask", transport="GEV", visibility="Expert", representation="IPV4Address"),
    F("GevCurrentDefaultGateway", "int", "TransportLayerControl", "RO", "Current default gateway of the device.",
      default="$gateway", transport="GEV", visibility="Expert", representation="IPV4Address"),
    F("GevPersistentIPAddress", "int", "TransportLayerControl", "RW",
      "IP address the device takes at start when the persistent IP configuration is enabled.",
      default="$ipAddress", min=0, max=0xFFFFFFFF, transport="GEV", visibility="Expert",
      representation="IPV4Address"),
    F("GevPersistentSubnetMask", "int", "TransportLayerControl", "RW",
      "Subnet mask that goes with the persistent IP address.", default="$subnetMask", min=0, max=0xFFFFFFFF,
      transport="GEV", visibility="Expert", representation="IPV4Address"),
    F("GevPersistentDefaultGateway", "int", "TransportLayerControl", "RW",
      "Default gateway that goes with the persistent IP address.", default="$gateway", min=0, max=0xFFFFFFFF,
      transport="GEV", visibility="Expert", representation="IPV4Address"),
]
