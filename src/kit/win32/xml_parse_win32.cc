// Layout files read by the system's XmlLite (its import library is not in the cross
// toolchain, so the one entry point is looked up at run time).

#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>
#include <wrl/client.h>

#include <vector>

#include "kit/xml_node.h"

namespace vlm::kit {
namespace {

using Microsoft::WRL::ComPtr;

// Converts exactly `n` wide characters. A zero size, from empty input or a failed conversion,
// gives an empty string.
std::string Utf8(const wchar_t* w, UINT n) {
  std::string s;
  int size = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  s.resize(size);
  if (size) WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), s.data(), size, nullptr, nullptr);
  return s;
}

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// Looked up once per process and the module is kept loaded. A missing DLL or export leaves this
// null for every later call.
CreateReader ReaderFactory() {
  static CreateReader create = [] {
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    return module ? reinterpret_cast<CreateReader>(reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")))
                  : nullptr;
  }();
  return create;
}

}  // namespace

std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error) {
  auto fail = [error](const char* what) -> std::unique_ptr<XmlNode> {
    if (error) *error = what;
    return nullptr;
  };
  CreateReader create = ReaderFactory();
  if (!create) return fail("no XML reader on this system");
  ComPtr<IXmlReader> reader;
  ComPtr<IStream> stream;
  // Attach adopts the reference SHCreateMemStream returns, so the ComPtr releases it. The
  // `!stream` test below catches a null result.
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size())));
  // With DTD processing prohibited, a document that declares a DOCTYPE makes Read fail instead of
  // being expanded.
  if (!stream || FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.GetAddressOf()), nullptr)) ||
      FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
      FAILED(reader->SetInput(stream.Get())))
    return fail("the XML reader did not start");
  std::unique_ptr<XmlNode> root;
  std::vector<XmlNode*> stack;
  XmlNodeType type;
  HRESULT hr;
  // Read returns S_FALSE at the end and a failure code on malformed input. The loop stops on
  // either, and hr is kept to tell them apart.
  while ((hr = reader->Read(&type)) == S_OK) {
    if (type == XmlNodeType_Element) {
      auto node = std::make_unique<XmlNode>();
      const wchar_t* name = nullptr;
      UINT length = 0;
      reader->GetLocalName(&name, &length);
      node->name = Utf8(name, length);
      // Asked before the attributes are walked, while the reader is on the element. Self-closing
      // elements are never pushed, since no EndElement follows them.
      bool empty = reader->IsEmptyElement();
      for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
        const wchar_t* key = nullptr;
        const wchar_t* value = nullptr;
        UINT keyLength = 0, valueLength = 0;
        // Attribute keys keep their prefix (qualified name), while element names are local names
        // without one.
        reader->GetQualifiedName(&key, &keyLength);
        reader->GetValue(&value, &valueLength);
        node->attributes.emplace_back(Utf8(key, keyLength), Utf8(value, valueLength));
      }
      // Returns the reader from the last attribute to the element.
      reader->MoveToElement();
      // The raw pointer stays valid after the move, because the parent's children vector, or
      // `root`, now owns the node.
      XmlNode* raw = node.get();
      if (stack.empty()) {
        // Leaving the loop here keeps hr at S_OK, so the first root is returned.
        if (root) break;  // a second root element: ignore the rest
        root = std::move(node);
      } else {
        stack.back()->children.push_back(std::move(node));
      }
      if (!empty) stack.push_back(raw);
    } else if (type == XmlNodeType_EndElement) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  if (FAILED(hr)) return fail("the layout is not well-formed XML");
  if (!root) return fail("no root element");
  return root;
}

}  // namespace vlm::kit
