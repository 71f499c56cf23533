// A cache that many threads fill and read at once without a lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/LargeArray.h"

namespace Tessarune {

// Values by 32-bit key, each stored once and kept, unchanged, until the cache
// is destroyed; so a value found may be used for as long as the cache lives.
// It holds a bounded number of entries and of bytes: past either bound it
// stores nothing more, and those who asked keep their own copies instead.
template <typename TValue>
class TConcurrentCache {
public:
    // Room for AMostEntries entries whose values take at most AMostBytes;
    // the slots, 16 bytes for each 3/4 entry, come on top.
    TConcurrentCache(std::size_t AMostEntries, std::size_t AMostBytes)
        : FSlotBits(SlotBits(AMostEntries)),
          FMostEntries(AMostEntries),
          FMostBytes(AMostBytes),
          FSlots(static_cast<TSlot*>(AllocateZeroedBlock(SlotBytes())))
    {
    }
    ~TConcurrentCache()
    {
        for (TNode* Node = FStored.load(); Node;)
            delete std::exchange(Node, Node->Next);
        FreeZeroedBlock(FSlots, SlotBytes());
    }
    TConcurrentCache(const TConcurrentCache&) = delete;
    TConcurrentCache& operator=(const TConcurrentCache&) = delete;

    struct TEntry {
        const TValue* Value = nullptr;  // nullptr when there is none
        std::uint32_t Slot = 0;         // where it lies, for At
    };

    TEntry Find(std::uint32_t AKey) const
    {
        const std::uint64_t Key = StoredKey(AKey);
        for (std::size_t Slot = Home(AKey);; Slot = Next(Slot)) {
            const std::uint64_t Found = KeyAt(Slot).load(std::memory_order_acquire);
            if (Found == 0)
                return {};
            if (Found == Key)
                return {ValueAt(Slot).load(std::memory_order_acquire), static_cast<std::uint32_t>(Slot)};
        }
    }

    // Stores AValue, which takes ABytes, under AKey unless a value is stored
    // there already or the cache is full. Returns the value stored under the
    // key: AValue's new home, or what another thread stored first. Value is
    // nullptr when nothing could be stored; AValue is unchanged then.
    TEntry Insert(std::uint32_t AKey, TValue&& AValue, std::size_t ABytes)
    {
        if (!Reserve(ABytes))
            return {};
        const std::uint64_t Key = StoredKey(AKey);
        for (std::size_t Slot = Home(AKey);; Slot = Next(Slot)) {
            std::uint64_t Found = KeyAt(Slot).load(std::memory_order_acquire);
            if (Found == 0 && KeyAt(Slot).compare_exchange_strong(Found, Key, std::memory_order_acq_rel)) {
                auto* Node = new TNode{std::move(AValue), FStored.load(std::memory_order_relaxed)};
                while (!FStored.compare_exchange_weak(Node->Next, Node, std::memory_order_relaxed))
                    ;
                ValueAt(Slot).store(&Node->Value, std::memory_order_release);
                return {&Node->Value, static_cast<std::uint32_t>(Slot)};
            }
            if (Found == Key) {
                // Stored, or being stored, by another thread.
                Release(ABytes);
                return {ValueAt(Slot).load(std::memory_order_acquire), static_cast<std::uint32_t>(Slot)};
            }
        }
    }

    // The value of an entry that Find or Insert returned.
    const TValue& At(std::uint32_t ASlot) const { return *ValueAt(ASlot).load(std::memory_order_acquire); }

    // Whether it has stopped storing, or nearly.
    bool Full() const
    {
        return FEntries.load(std::memory_order_relaxed) >= FMostEntries ||
               FBytes.load(std::memory_order_relaxed) + NearlyFullBytes >= FMostBytes;
    }

    // The bytes the values stored take, and those the slots take.
    std::size_t Bytes() const { return FBytes.load(std::memory_order_relaxed); }
    std::size_t SlotBytes() const { return SlotCount() * sizeof(TSlot); }

private:
    static constexpr std::size_t NearlyFullBytes = 4096;

    // Every value stored, so that they are freed without a walk over the slots.
    struct TNode {
        TValue Value;
        TNode* Next;
    };

    // A key beside its value, so that a lookup touches one page of slots,
    // not two: on a virtual machine each page's first touch is dear.
    struct TSlot {
        std::uint64_t Key;
        const TValue* Value;
    };

    static unsigned SlotBits(std::size_t AMostEntries)
    {
        // At most three quarters of the slots are used, so that every search
        // meets an empty slot soon.
        return static_cast<unsigned>(std::bit_width(std::max<std::size_t>(AMostEntries * 4 / 3, 16) - 1));
    }
    std::size_t SlotCount() const { return std::size_t{1} << FSlotBits; }
    std::size_t Home(std::uint32_t AKey) const
    {
        return static_cast<std::size_t>((AKey * 0x9E3779B97F4A7C15ull) >> (64 - FSlotBits));
    }
    std::size_t Next(std::size_t ASlot) const { return (ASlot + 1) & (SlotCount() - 1); }
    // 0 marks an empty slot.
    static std::uint64_t StoredKey(std::uint32_t AKey) { return std::uint64_t{AKey} + 1; }

    std::atomic_ref<std::uint64_t> KeyAt(std::size_t ASlot) const { return std::atomic_ref(FSlots[ASlot].Key); }
    std::atomic_ref<const TValue*> ValueAt(std::size_t ASlot) const { return std::atomic_ref(FSlots[ASlot].Value); }

    bool Reserve(std::size_t ABytes)
    {
        if (FEntries.fetch_add(1, std::memory_order_relaxed) >= FMostEntries) {
            FEntries.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        if (FBytes.fetch_add(ABytes, std::memory_order_relaxed) + ABytes > FMostBytes) {
            Release(ABytes);
            return false;
        }
        return true;
    }
    void Release(std::size_t ABytes)
    {
        FEntries.fetch_sub(1, std::memory_order_relaxed);
        FBytes.fetch_sub(ABytes, std::memory_order_relaxed);
    }

    unsigned FSlotBits;
    std::size_t FMostEntries;
    std::size_t FMostBytes;
    TSlot* FSlots;
    std::atomic<TNode*> FStored{nullptr};
    std::atomic<std::size_t> FEntries{0};
    std::atomic<std::size_t> FBytes{0};
};

}  // namespace Tessarune
