// Setting the render state up from the options of cirrovex-view and
// cirrovex-frame, in the order the installable program would: default
// transfer function, volume, transfer function; then, once the viewer's
// texture settings are in place, the view and the kernel parameters.
#pragma once

#include <string>

#include "tools/patient_view.h"
#include "tools/view_options.h"

namespace cvx {

// What the file said about the volume as uploaded.
struct LoadedScene {
    std::optional<Orientation> orientation;  // as uploaded: right-handed after a mirror
    bool mirrored = false;                   // the last index was reversed for --view
};

// Chooses the backend and its thread count; false when the chosen backend
// has no device, with `error` set unless the GPU layer has already said why.
bool selectViewBackend(const ViewOptions& o, std::string& error);

// Reads the volume and the transfer function and uploads them. On failure
// `error` says what could not be read or stored and why, and nothing stays
// uploaded. With --view, a volume stored mirrored is uploaded with its last
// index reversed, and `loaded` says so.
bool loadScene(const ViewOptions& o, std::string& error, LoadedScene* loaded = nullptr);

// Filtering, compositing mode and jitter, kernel parameters, background, clipping box, view and
// image size. --view turns the volume as `loaded` lies; the clipping box's
// last pair keeps counting the file's indices when the volume was mirrored.
void applyViewParameters(const ViewOptions& o, const LoadedScene& loaded = {});

// All that frames rendered into memory need, in order: the backend, the
// scene, the render state's buffers and the view. False with `error` set as
// the steps above set it.
bool prepareFrames(const ViewOptions& o, std::string& error);

// Releases the uploaded arrays and the buffer of frames rendered into memory.
void releaseScene();

}  // namespace cvx
