/*
 * Adds eleven functions after the seven generated ones and keeps two lists of them in the same
 * order. On the link, defineExtended sends each kExtended entry's pattern with the next free
 * index, followed by its usage statement. In the dispatch table, extendedFunctions appends each
 * entry's handler after the generated ones. Because both walk kExtended in order, the index a call
 * arrives with selects its own handler; reordering or removing an entry must keep that true.
 * installedFunctions starts as the plain table, and the program switches it to the extended one
 * before sending the extended handshake.
 */
#include "link/extended_functions.h"

#include <vector>

#include "link/ml_functions.h"

namespace {

// One extended function: `pattern` and `args` go to MLDefinePattern, `tramp` becomes the table
// entry, and `usage` is evaluated on the link right after the definition.
struct ExtendedFunction {
    const char* pattern;
    const char* args;
    MLFunctionTramp tramp;
    const char* usage;  // the usage statement, as one piece
};

// Index 7 first. A new function is one more entry here, with its handler.
const ExtendedFunction kExtended[] = {
    {"SubmitRenderParameters[p:{_Real,_Real,_Real,_Real}]",
     "{ p }",
     {1, SubmitRenderParameters},
     "SubmitRenderParameters::usage = \"SubmitRenderParameters[{density, brightness, offset, "
     "scale}] submits the density, brightness, transfer offset and transfer scale of the volume "
     "rendering.\""},
    {"SubmitVoxelSpacing[s:{_Real,_Real,_Real}]",
     "{ s }",
     {1, SubmitVoxelSpacing},
     "SubmitVoxelSpacing::usage = \"SubmitVoxelSpacing[{s0, s1, s2}] submits the voxel size "
     "along the first, second and third index of the volume.\""},
    {"SubmitView[v:{rx_Real,ry_Real,rz_Real,tx_Real,ty_Real,tz_Real}]",
     "{ v }",
     {1, SubmitView},
     "SubmitView::usage = \"SubmitView[{rx,ry,rz,tx,ty,tz}] submits the rotation in degrees and "
     "the translation of the view.\""},
    {"ResetView[]",
     "{ }",
     {0, ResetView},
     "ResetView::usage = \"ResetView[] restores the initial view of the volume.\""},
    {"SubmitWindowSize[s:{w_Integer,h_Integer}]",
     "{ s }",
     {1, SubmitWindowSize},
     "SubmitWindowSize::usage = \"SubmitWindowSize[{w, h}] submits the size of the rendered "
     "image in pixels, from 1 to 8192.\""},
    {"GetFrame[]",
     "{ }",
     {0, GetFrame},
     "GetFrame::usage = \"GetFrame[] returns the rendered image as an array of RGBA bytes, top "
     "row first.\""},
    {"GetState[]",
     "{ }",
     {0, GetState},
     "GetState::usage = \"GetState[] returns the parameters of the volume rendering as a list of "
     "rules.\""},
    {"SubmitRenderMode[mode_String]",
     "{ mode }",
     {1, SubmitRenderMode},
     "SubmitRenderMode::usage = \"SubmitRenderMode[mode] submits the compositing mode of the "
     "volume rendering, one of Composite, MaximumIntensity and Shaded.\""},
    {"SubmitJitter[on:True|False]",
     "{ on }",
     {1, SubmitJitter},
     "SubmitJitter::usage = \"SubmitJitter[on] switches the jitter of the rays' starting points "
     "on (True) or off (False).\""},
    {"SubmitCompositingOrder[order_String]",
     "{ order }",
     {1, SubmitCompositingOrder},
     "SubmitCompositingOrder::usage = \"SubmitCompositingOrder[order] submits the order in which "
     "the rays blend their samples, FrontToBack (stopping once the rest cannot show) or "
     "BackToFront.\""},
    {"SubmitOrientation[o:{{_Real,_Real,_Real},{_Real,_Real,_Real},{_Real,_Real,_Real}}|{}]",
     "{ o }",
     {1, SubmitOrientation},
     "SubmitOrientation::usage = \"SubmitOrientation[{{xr, yr, zr}, {xa, ya, za}, {xs, ys, zs}}] "
     "submits the patient directions (right, anterior, superior) of the volume's x, y and z axes "
     "(its last, second and first index) as columns, for the side letters in the window; "
     "SubmitOrientation[{}] clears them. A new volume clears them too.\""},
};

// Numbers the patterns from mlNumberOfFunctions, so with seven generated functions
// SubmitRenderParameters gets 7 and SubmitOrientation 17. It stops with 0 at the first failed
// write, leaving later entries undefined.
int defineExtended(MLINK link) {
    int index = mlNumberOfFunctions;
    for (const ExtendedFunction& f : kExtended) {
        // The usage statement is passed as a single string in a null-terminated group.
        const char* const group[] = {f.usage, nullptr, nullptr};
        if (!MLDefinePattern(link, f.pattern, f.args, index++) ||
            !MLDoEvaluationString(link, group, 0))
            return 0;
    }
    return 1;
}

}  // namespace

// The generated table unchanged; its indices run from 0 to mlNumberOfFunctions - 1.
FunctionTable plainFunctions() { return {mlFunctionTramps, mlNumberOfFunctions}; }

// Built once, on the first call, and never changed afterwards. The returned pointer therefore
// stays valid for the rest of the program.
FunctionTable extendedFunctions() {
    static const std::vector<MLFunctionTramp> table = [] {
        std::vector<MLFunctionTramp> t(mlFunctionTramps, mlFunctionTramps + mlNumberOfFunctions);
        // Appended in kExtended order, so kExtended[k]'s handler sits at mlNumberOfFunctions + k,
        // the index defineExtended sent for it.
        for (const ExtendedFunction& f : kExtended) t.push_back(f.tramp);
        return t;
    }();
    return {table.data(), static_cast<int>(table.size())};
}

// Calls are dispatched through this table, so it must hold the extended table before the extended
// handshake is answered.
FunctionTable installedFunctions = plainFunctions();

// Pairs the generated evaluation strings with defineExtended, which defines its patterns after the
// seven.
int installExtendedFunctionCalls(MLINK link) {
    return installFunctionCalls(link, mlEvaluationStrings, defineExtended);
}
