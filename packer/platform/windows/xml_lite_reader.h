// The system's XmlLite as COM hands it out: the reader's factory, a pointer that releases itself, and the
// stream that gives a reader bytes held in memory.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfxpack {

// XmlLite's error codes are declared as an enumeration of unsigned values; its calls return them as HRESULTs.
constexpr HRESULT AsResult(XmlError error) { return static_cast<HRESULT>(static_cast<unsigned long>(error)); }

// A COM pointer released when it goes out of scope.
template <typename Interface>
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (pointer_)
            pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    void** out() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// The manifest's bytes as the stream XmlLite reads, without a copy. It lives on the parser's stack and
// outlives the reader, which lets go of it first; counting references is therefore only for COM's rules.
class ByteStream final : public ISequentialStream {
public:
    explicit ByteStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    ULONG references_ = 1;
};

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// CreateXmlReader from xmllite.dll in the system folder, loaded by its full path so that no xmllite.dll
// beside sfxpack.exe or in the current folder is taken instead; nullptr if the system has none.
CreateXmlReaderFunction SystemCreateXmlReader();

}  // namespace sfxpack
