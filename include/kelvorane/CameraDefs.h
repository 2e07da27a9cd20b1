#pragma once
// Small types of the camera interface.

namespace Kelvorane {

// Who supplies the acquisition buffers: the library (system) or the caller (user, through
// CameraBase::SetUserBuffers).
enum BufferOwnership : int { BUFFER_OWNERSHIP_SYSTEM = 0, BUFFER_OWNERSHIP_USER = 1 };

}  // namespace Kelvorane
