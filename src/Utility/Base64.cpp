/*
 * Encodes through libxml2's in-memory text writer and decodes through libb64, in pieces that share
 * one decoder state.
 */
#include "Utility/Base64.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "XML/XmlLibrary.h"
#include "kadrel/data/IZKMutableString.h"
#include "kadrel/util/ASCII.h"

extern "C" {
#include <b64/cdecode.h>
}

namespace quaxo::utility {

namespace {

// libb64 counts in int; larger inputs go through in pieces.
constexpr size_t kDecodeChunk = size_t{16} << 20;

}  // namespace

bool Base64Encode(const char* text, kadrel::data::IZKMutableString* out) {
  if (text == nullptr || out == nullptr) return false;
  size_t length = std::strlen(text);
  // The length is passed on as an int, and the result's size comes back as one. Base64 grows the
  // text by about a third plus line breaks, so half the int range leaves room for both.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return false;
  xml::EnsureXmlLibrary();
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return false;
  bool written = false;
  xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
  if (writer != nullptr) {
    written = xmlTextWriterWriteBase64(writer, text, 0, static_cast<int>(length)) >= 0;
    // Freeing the writer flushes it into the buffer.
    xmlFreeTextWriter(writer);
  }
  bool appended = false;
  if (written) {
    // An exception from the append is caught here so that the buffer is still freed below.
    try {
      const xmlChar* encoded = xmlBufferContent(buffer);
      int size = xmlBufferLength(buffer);
      out->AppendBytes(encoded, size, kadrel::util::ASCII::Instance());
      appended = true;
    } catch (...) {
      appended = false;
    }
  }
  // Must follow the append, which reads directly from this buffer.
  xmlBufferFree(buffer);
  return appended;
}

std::string Base64Decode(const std::string& text) {
  base64_decodestate state;
  base64_init_decodestate(&state);
  std::string output;
  // Three bytes per four characters, and room for the partial byte the decoder keeps.
  output.reserve(text.size() / 4 * 3 + 4);
  size_t written = 0;
  // The state is carried from piece to piece, so a group of four characters may straddle a
  // boundary.
  for (size_t offset = 0; offset < text.size(); offset += kDecodeChunk) {
    size_t piece = std::min(kDecodeChunk, text.size() - offset);
    // Makes room behind what is already decoded: a piece of 8 characters gets 8 / 4 * 3 + 4 = 10
    // bytes for at most 6 decoded ones.
    output.resize(written + piece / 4 * 3 + 4);
    int decoded = base64_decode_block(text.data() + offset, static_cast<int>(piece), &output[written], &state);
    written += static_cast<size_t>(decoded);
  }
  // Cuts off the spare room left by the last piece.
  output.resize(written);
  return output;
}

}  // namespace quaxo::utility
