#pragma once

// The readings of a description's text. The quick one reads what a
// producer writes straight into the description through the JSON library's
// events; it refuses anything else, which the document reading then reads
// as the JSON library's document, whose exceptions are the decoder's. Both
// give the same description for every text the quick one takes.

#include <string_view>

class ZarvoData;

namespace ZarvoDecode {

// Reads `text` into `data` and returns true, or returns false and leaves
// `data` as it was.
bool quick(std::string_view text, ZarvoData* data);

// Reads `text` into `data`, or throws the JSON library's exception for the
// first fault, in the order app, args, env, ops, exec.
void document(std::string_view text, ZarvoData* data);

// Whether the document reading takes `text`, told by one pass of the JSON
// library's events, without an exception, a document or a log line: what a
// producer asks of each of the many texts in a file that only begin like one.
bool valid(std::string_view text);

}  // namespace ZarvoDecode
