# Writes the back end's provider tables from the catalogue declared in
# contract/records.json, refusing a provider the back end could not use:
#   PART=llm      OUT: llm::internal::declared_providers() (client, address,
#                 key account, models, key check text, input prices)
#   PART=secrets  OUT: secrets::key_variables() (the variables that carry a key)
# Usage: cmake -DRECORDS=<records.json> -DPART=llm|secrets -DOUT=<file.cpp> -P provider_catalogue.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${RECORDS}" json)

function(refuse message)
  message(FATAL_ERROR "${RECORDS}: ${message}")
endfunction()

# A member of provider `i` as text; `default` when absent (REQUIRED: refused).
function(member out i name default)
  string(JSON value ERROR_VARIABLE missing GET "${json}" providers ${i} ${name})
  if(missing)
    if(default STREQUAL "REQUIRED")
      refuse("provider ${i} has no ${name}")
    endif()
    set(value "${default}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A C++ string literal of `text`.
function(literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

string(JSON count ERROR_VARIABLE bad LENGTH "${json}" providers)
if(bad OR count EQUAL 0)
  refuse("no providers declared")
endif()
math(EXPR last "${count} - 1")

set(ids "")
set(prices "")
set(rows "")
set(variables "")
foreach(i RANGE ${last})
  member(id ${i} id REQUIRED)
  member(label ${i} label REQUIRED)
  member(client ${i} client REQUIRED)
  member(check ${i} check REQUIRED)
  member(account ${i} keyAccount REQUIRED)
  member(model ${i} defaultModel REQUIRED)
  member(root ${i} apiRoot "")
  member(variable ${i} keyVariable "")
  member(reads ${i} readsKeyVariable OFF)
  member(invalid ${i} invalidKey "")
  if(NOT id MATCHES "^[a-z][a-z0-9_-]*$")
    refuse("provider ${i} has the id '${id}' (lower-case letters, digits, - and _)")
  endif()
  if(id IN_LIST ids)
    refuse("provider ${id} is declared twice")
  endif()
  list(APPEND ids "${id}")
  if(client STREQUAL "ollama")
    if(NOT check STREQUAL "ollama" OR NOT account STREQUAL "" OR NOT root STREQUAL "")
      refuse("provider ${id}: an ollama client is checked by its server, has no key and takes its address from the settings")
    endif()
    set(client_enum kOllama)
  elseif(client STREQUAL "openai" OR client STREQUAL "anthropic")
    if(NOT root MATCHES "^https?://[^/]")
      refuse("provider ${id} has no apiRoot (the address of its service)")
    endif()
    if(NOT check STREQUAL "key" OR account STREQUAL "" OR variable STREQUAL "" OR invalid STREQUAL "")
      refuse("provider ${id}: a keyed client needs check \"key\", a keyAccount, a keyVariable and an invalidKey text")
    endif()
    if(client STREQUAL "openai")
      set(client_enum kOpenAiCompatible)
    else()
      set(client_enum kAnthropic)
    endif()
  else()
    refuse("provider ${id} has the unknown client '${client}' (openai, anthropic or ollama)")
  endif()

  string(MAKE_C_IDENTIFIER "k_${id}_prices" prices_name)
  string(JSON n ERROR_VARIABLE no_prices LENGTH "${json}" providers ${i} inputUsdPerMillionTokens)
  if(no_prices)
    refuse("provider ${id} has no inputUsdPerMillionTokens")
  endif()
  if(n EQUAL 0)
    string(APPEND prices "constexpr std::array<ModelPrice, 0> ${prices_name}{};\n")
  else()
    string(APPEND prices "constexpr auto ${prices_name} = std::to_array<ModelPrice>({\n")
    math(EXPR n_last "${n} - 1")
    foreach(j RANGE ${n_last})
      string(JSON name MEMBER "${json}" providers ${i} inputUsdPerMillionTokens ${j})
      string(JSON kind TYPE "${json}" providers ${i} inputUsdPerMillionTokens "${name}")
      string(JSON usd GET "${json}" providers ${i} inputUsdPerMillionTokens "${name}")
      if(NOT kind STREQUAL "NUMBER")
        refuse("provider ${id}: the price of ${name} is not a number")
      endif()
      literal(name_text "${name}")
      string(APPEND prices "    {${name_text}, ${usd}},\n")
    endforeach()
    string(APPEND prices "});\n")
  endif()

  foreach(field id label account model root invalid)
    literal(${field}_text "${${field}}")
  endforeach()
  string(APPEND rows "    {${id_text}, ${label_text}, ${account_text}, ${model_text}, ${root_text},\n"
                     "     ProviderClient::${client_enum}, ${invalid_text}, ${prices_name}},\n")
  if(NOT variable STREQUAL "")
    literal(variable_text "${variable}")
    if(reads)
      set(reads_text true)
    else()
      set(reads_text false)
    endif()
    string(APPEND variables "    {${variable_text}, ${account_text}, ${reads_text}},\n")
  endif()
endforeach()

set(header "// Generated from contract/records.json by cmake/provider_catalogue.cmake; do not edit.")
if(PART STREQUAL "llm")
  file(WRITE "${OUT}.new" "${header}
#include <array>

#include \"llm/internal/provider_specs.h\"

namespace llm::internal {
namespace {

${prices}
constexpr auto kDeclared = std::to_array<ProviderSpec>({
${rows}});

}  // namespace

std::span<const ProviderSpec> declared_providers() { return kDeclared; }

}  // namespace llm::internal
")
elseif(PART STREQUAL "secrets")
  file(WRITE "${OUT}.new" "${header}
#include <array>

#include \"secrets/secrets.h\"

namespace secrets {
namespace {

constexpr auto kDeclared = std::to_array<KeyVariable>({
${variables}});

}  // namespace

std::span<const KeyVariable> key_variables() { return kDeclared; }

}  // namespace secrets
")
else()
  message(FATAL_ERROR "PART must be llm or secrets")
endif()
# Only a changed table is rewritten, so an unrelated edit of the file rebuilds nothing.
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
