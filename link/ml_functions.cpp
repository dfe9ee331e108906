/*
 * Serves the seven link functions. Index k means the same function in kDefinitions,
 * mlEvaluationStrings and mlFunctionTramps: installFunctionCalls writes the pattern and usage text
 * for each index, and dispatchCall later picks the handler and arity by the index the call
 * carries. Each handler reads its arguments, calls endOfCall, checks the shape and stores through
 * a copy_ML_ routine. It then replies through updateReply, or returns 0 so that dispatchCall
 * answers $Failed.
 */
#include "link/ml_functions.h"

#include "link/handler_steps.h"
#include "link/link_state.h"
#include "platform/gpu/gpu_runtime.h"
#include "render/device_report.h"
#include "render/scene.h"
#include "render/upload.h"

namespace {

struct Definition {
    const char* pattern;
    const char* args;
};

// The position of an entry is the index sent with DefineExternal, so reordering it means
// reordering mlFunctionTramps and the usage groups of mlEvaluationStrings the same way.
const Definition kDefinitions[] = {
    {"SubmitByteVolume[vol_?(ArrayQ[#,3,IntegerQ]&)]", "{ vol }"},
    {"SubmitTransferFunction[tf:{{_Real,_Real,_Real,_Real}..}]", "{ tf }"},
    {"SubmitClippingBox[cb:{{_Real,_Real},{_Real,_Real},{_Real,_Real}}]", "{ cb }"},
    {"SubmitViewMatrix[vm_?MatrixQ /; Dimensions[vm]==={4,4}]", "{ vm }"},
    {"SubmitVolumeMotion[mv:{x_Real,y_Real,z_Real,Rx_Real,Ry_Real,Rz_Real}]", "{ mv }"},
    {"SubmitBackground[RGBColor[r_Real,g_Real,b_Real]]", "{ r, g, b }"},
    {"CUDADeviceProperties[]", "{ }"},
};

// The float-array updates: read, skip the packet, check the shape, pass the
// data on, release, reply. `apply` returns false when nothing could be stored.
template <class Shape, class Apply>
int realArrayUpdate(MLINK link, Shape shapeOk, Apply apply) {
    float* data = nullptr;
    int* dims = nullptr;
    char** heads = nullptr;
    int depth = 0;
    const int got = MLGetReal32Array(link, &data, &dims, &heads, &depth);
    if (!got) return 0;
    // Short-circuit order matters here: endOfCall runs first, and apply runs only after the shape
    // test passed, so apply may index dims as the shape promised.
    const bool ok = endOfCall(link) && shapeOk(dims, depth) && apply(data, dims);
    MLReleaseReal32Array(link, data, dims, heads, depth);
    return ok ? updateReply(link, got) : 0;
}

// A d0 x d1 matrix of reals, handed on as it is.
int realMatrixUpdate(MLINK link, int d0, int d1, bool (*apply)(const float*)) {
    // For example, SubmitClippingBox passes 3 and 2, so only depth 2 with dims {3, 2} reaches
    // apply; dims is not read unless depth is 2.
    return realArrayUpdate(
        link,
        [=](const int* dims, int depth) { return depth == 2 && dims[0] == d0 && dims[1] == d1; },
        [=](const float* data, const int*) { return apply(data); });
}

}  // namespace

// Each arity is the length of the args List in kDefinitions: 1 for a single named pattern, 3 for
// r, g, b and 0 for CUDADeviceProperties[].
const MLFunctionTramp mlFunctionTramps[] = {
    {1, SubmitByteVolume}, {1, SubmitTransferFunction}, {1, SubmitClippingBox},
    {1, SubmitViewMatrix}, {1, SubmitVolumeMotion},     {3, SubmitBackground},
    {0, DeviceProperties},
};
// Set by hand: it must equal the entries of kDefinitions and mlFunctionTramps and the groups of
// mlEvaluationStrings, since installFunctionCalls indexes all three up to it.
const int mlNumberOfFunctions = 7;

// Seven groups, each ended by a null pointer and sent as one string by MLDoEvaluationString; the
// extra null at the end closes the array.
const char* const mlEvaluationStrings[] = {
    "SubmitByteVolume::usage = \"SubmitByteVolume[vol] submits a 3-dimensional array of intergers "
    "in [0,255] ",
    "for GPU-supported volume rendering.\"",
    nullptr,
    "SubmitTransferFunction::usage = \"SubmitTransferFunction[tf] submits a transfer function to "
    "the GPU-supported ",
    "volume rendering.\"",
    nullptr,
    "SubmitClippingBox::usage = \"SubmitClippingBox[{{xmin, xmax}, {ymin, ymax}, {zmin, zmax}}] "
    "submits the cliping box for the volume rendering. ",
    "Bounding values in each dimension have to be between -1 and 1.\"",
    nullptr,
    "SubmitViewMatrix::usage = \"SubmitViewMatrix[vm] submits the 4*4 view matrix vm to the volume "
    "renderer.\"",
    nullptr,
    "SubmitVolumeMotion::usage = \"SubmitVolumeMotion[{x,y,z,Rx,Ry,Rz}] submits translation and "
    "rotation parameters for the volume.\"",
    nullptr,
    "SubmitBackground::usage = \"SubmitBackground[rgb] implements an rgb-color as background.\"",
    nullptr,
    "CUDADeviceProperties::usage = \"CUDADeviceProperties[] returns the properties of the GPU "
    "device.\"",
    nullptr,
    nullptr,
};

int MLInstallFunctionCalls(MLINK link, const char* const* strings) {
    return installFunctionCalls(link, strings, nullptr);
}

int installFunctionCalls(MLINK link, const char* const* strings, int (*defineMore)(MLINK)) {
    if (!MLConnect(link)) return 0;
    for (int k = 0; k < mlNumberOfFunctions; ++k)
        if (!MLDefinePattern(link, kDefinitions[k].pattern, kDefinitions[k].args, k) ||
            !MLDoEvaluationString(link, strings, k))
            return 0;
    if (defineMore && !defineMore(link)) return 0;
    if (!MLPutSymbol(link, "End")) return 0;
    return MLFlush(link);
}

namespace {
// count starts at 0, so a getDeviceCount that writes nothing counts as no device.
bool anyDevice() {
    int count = 0;
    gpu::getDeviceCount(&count);
    return count > 0;
}
}  // namespace

int SubmitByteVolume(MLINK link) {
    unsigned char* data = nullptr;
    int* dims = nullptr;
    char** heads = nullptr;
    int depth = 0;
    const int got = MLGetByteArray(link, &data, &dims, &heads, &depth);
    if (!got) return 0;
    const bool shaped = endOfCall(link) && depth == 3;
    const bool ok = shaped && copy_ML_volume(data, dims);
    // With no device nothing can be stored; the volume still ends serving, so
    // that the viewer tells the user why there is no window.
    if (ok || (shaped && !anyDevice())) volume_loaded = true;
    MLReleaseByteArray(link, data, dims, heads, depth);
    // In the device-less case volume_loaded is set but 0 is still returned: the call is answered
    // $Failed and answerCalls leaves its loop.
    return ok ? updateReply(link, got) : 0;
}

int SubmitTransferFunction(MLINK link) {
    // A transfer function needs at least one row of four reals, and dims[0], the row count, is
    // what copy_ML_transfer_function receives.
    return realArrayUpdate(
        link, [](const int* dims, int depth) { return depth == 2 && dims[0] >= 1 && dims[1] == 4; },
        [](const float* data, const int* dims) {
            return copy_ML_transfer_function(data, dims[0]);
        });
}

int SubmitClippingBox(MLINK link) { return realMatrixUpdate(link, 3, 2, copy_ML_clipping_box); }

int SubmitViewMatrix(MLINK link) {
    // The matrix is read and its shape checked, but it stores nothing.
    return realMatrixUpdate(link, 4, 4, [](const float* vm) {
        copy_ML_view_matrix(vm);
        return true;
    });
}

int SubmitVolumeMotion(MLINK link) {
    return realListUpdate(link, 6, [](const float* v) {
        return copy_ML_volume_motion(v[0], v[1], v[2], v[3], v[4], v[5]);
    });
}

int SubmitBackground(MLINK link) {
    float r = 0, g = 0, b = 0;
    int got = 0;
    // got keeps the result of reading b, the last argument, for updateReply; a failed read, end
    // check or store returns 0 before any reply is put.
    if (!MLGetReal32(link, &r) || !MLGetReal32(link, &g) || !(got = MLGetReal32(link, &b)) ||
        !endOfCall(link) || !copy_ML_background_color(r, g, b))
        return 0;
    return updateReply(link, got);
}

int DeviceProperties(MLINK link) {
    report_device(link);
    return 1;
}
