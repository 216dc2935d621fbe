/*
 * Lets XmlLite parse bytes in memory: a COM stream copies them out piece by piece, and the
 * reader's factory is looked up in the system's DLL at run time.
 */
#include "packer/platform/windows/xml_lite_reader.h"

#include <algorithm>
#include <array>
#include <string>

namespace sfxpack {

HRESULT STDMETHODCALLTYPE ByteStream::QueryInterface(REFIID id, void** object)
{
    if (!object)
        return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream)) {
        *object = static_cast<ISequentialStream*>(this);
        // COM's rule: each pointer handed out carries a reference that its receiver releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ByteStream::Read(void* buffer, ULONG wanted, ULONG* read)
{
    // Clipped to what is left, so offset_ never passes the end. With 10 bytes, a read of 8 gives
    // S_OK, the next one 2 bytes and S_FALSE.
    std::size_t count = std::min<std::size_t>(wanted, bytes_.size() - offset_);
    std::copy_n(bytes_.data() + offset_, count, static_cast<std::uint8_t*>(buffer));
    offset_ += count;
    if (read)
        *read = static_cast<ULONG>(count);
    return count == wanted ? S_OK : S_FALSE;
}

CreateXmlReaderFunction SystemCreateXmlReader()
{
    // Looked up once; a failure is remembered too.
    static const CreateXmlReaderFunction function = []() -> CreateXmlReaderFunction {
        std::array<wchar_t, MAX_PATH> folder{};
        UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        // For a buffer too small the call returns the size needed, not 0.
        if (length == 0 || length >= folder.size())
            return nullptr;
        std::wstring path(folder.data(), length);
        path += L"\\xmllite.dll";
        HMODULE module = LoadLibraryW(path.c_str());  // kept loaded for the rest of the run
        if (!module)
            return nullptr;
        return reinterpret_cast<CreateXmlReaderFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "CreateXmlReader")));
    }();
    return function;
}

}  // namespace sfxpack
