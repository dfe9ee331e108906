#include "render/render_state.h"

#include <bit>

// Values in place when the program is loaded.
unsigned int width = 512;
unsigned int height = 512;
float density = std::bit_cast<float>(0x3d4ccccdu);  // 0.05
float brightness = 1.0f;
float transferOffset = 0.0f;
float transferScale = 1.0f;
bool linearFiltering = true;
float viewAngel = std::bit_cast<float>(0x3ee54a3cu);  // 0.447832 rad
float voxelSpacing[3] = {1.0f, 1.0f, 1.0f};
RenderMode renderMode = RenderMode::Composite;
bool jitter = false;
bool frontToBack = false;
kern::TransferRange transferRange{};

// Zero at load; static initialisation below sets those that have defaults.
float3 viewRotation{};
float3 viewTranslation{};
float invViewMatrix[12] = {};
Box box{};
int volumeDims[3] = {};
float4 bgcolor{};
dim3 blockSize(0, 0, 0);
dim3 gridSize(0, 0, 0);
int buttonState = 0;
int ox = 0;
int oy = 0;
unsigned int pbo = 0;
gpu::Array* d_volumeArray = nullptr;
gpu::Array* d_transferFuncArray = nullptr;
gpu::TextureReference tex{};
gpu::TextureReference transferTex{};

namespace {

// Static initialisation, in this order: the two textures, the launch block,
// the view, the background, the box, then the kernel module's registration
// (after the textures it names exist). Unregistered at exit.
struct StaticInit {
    StaticInit() {
        tex = gpu::makeTextureReference(
            3, gpu::ReadMode::NormalizedFloat,
            gpu::createChannelDesc(8, 0, 0, 0, gpu::ChannelFormatKind::Unsigned));
        transferTex = gpu::makeTextureReference(
            1, gpu::ReadMode::ElementType,
            gpu::createChannelDesc(32, 32, 32, 32, gpu::ChannelFormatKind::Float));
        blockSize = dim3(16, 16, 1);
        viewTranslation = make_float3(0.0f, 0.0f, -4.0f);
        bgcolor = make_float4(1.0f, 1.0f, 1.0f, 0.0f);
        box = Box{make_float3(-1.0f, -1.0f, -1.0f), make_float3(1.0f, 1.0f, 1.0f),
                  make_float3(1.0f, 1.0f, 1.0f)};
        gpu::registerModule(gpu::ModuleRegistration{
            {&tex, &transferTex},
            {sizeof(float3x4), sizeof(Box)},
        });
    }
    ~StaticInit() { gpu::unregisterModule(); }
};

StaticInit staticInit;

}  // namespace

void initCuda() {
    tex.normalized = 1;
    setLinearFiltering(linearFiltering);
    tex.addressMode[0] = gpu::AddressMode::Clamp;
    tex.addressMode[1] = gpu::AddressMode::Clamp;

    transferTex.filterMode = gpu::FilterMode::Linear;
    transferTex.normalized = 1;
    transferTex.addressMode[0] = gpu::AddressMode::Clamp;
}

void setLinearFiltering(bool linear) {
    linearFiltering = linear;
    tex.filterMode = linear ? gpu::FilterMode::Linear : gpu::FilterMode::Point;
}
