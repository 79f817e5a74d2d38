// nlohmann::json is used in nearly every source, and each file would otherwise generate its own
// copy of the value, parser and serializer code: the largest single share of a test file's
// compile. Declaring these instantiations extern leaves that code to JsonInstances.cpp alone. The
// precompiled headers include this file; a source compiled without them instantiates as usual.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// `extern` here, nothing in JsonInstances.cpp: one list for both.
#define TOVIN_JSON_INSTANCES(prefix)                                                               \
  NLOHMANN_JSON_NAMESPACE_BEGIN                                                                    \
  prefix template class basic_json<>;                                                              \
  namespace detail {                                                                               \
  prefix template class serializer<json>;                                                          \
  prefix template class iter_impl<const json>;                                                     \
  prefix template class json_ref<json>;                                                            \
  prefix template class json_sax_dom_parser<json>;                                                 \
  prefix template class json_sax_dom_callback_parser<json>;                                        \
  prefix template class iterator_input_adapter<const char*>;                                       \
  prefix template class iterator_input_adapter<std::string::const_iterator>;                       \
  prefix template class lexer<json, iterator_input_adapter<const char*>>;                          \
  prefix template class lexer<json, iterator_input_adapter<std::string::const_iterator>>;          \
  prefix template class parser<json, iterator_input_adapter<const char*>>;                         \
  prefix template class parser<json, iterator_input_adapter<std::string::const_iterator>>;         \
  }                                                                                                \
  NLOHMANN_JSON_NAMESPACE_END

TOVIN_JSON_INSTANCES(extern)
