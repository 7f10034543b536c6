#pragma once
// The caller owns the state blocks; each keeps a tag and a pointer to our heap state. The block
// may sit at any alignment, so both are moved with memcpy.
#include <cstdint>
#include <cstring>

namespace mistlan {

constexpr uint32_t kLiveTag = 0x4C54534Du;  // the encoder state behind the block is live

struct BlockHead {
    uint32_t tag;
    uint32_t reserved;
    void* state;
};
static_assert(sizeof(BlockHead) == 8 + sizeof(void*));

template <typename T>
T* LiveState(const void* block) {
    BlockHead head;
    std::memcpy(&head, block, sizeof head);
    return head.tag == kLiveTag ? static_cast<T*>(head.state) : nullptr;
}

inline void SetLiveState(void* block, void* state) {
    BlockHead head{state ? kLiveTag : 0u, 0u, state};
    std::memcpy(block, &head, sizeof head);
}

}  // namespace mistlan
