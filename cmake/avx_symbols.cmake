# Checks that an object compiled for AVX defines no symbol outside its own namespace:
#   cmake -DNM=<nm> -DOBJECT=<object file> -DNAMESPACE=<namespace> -P avx_symbols.cmake
# A global or weak symbol of another namespace is a copy of shared code (an inline function or a
# template instantiation of a header) compiled for AVX, and the linker may take that copy for
# every caller, on processors without AVX too. Local symbols (the unit's anonymous namespaces)
# stay in the object and are allowed. The object must define at least one symbol of NAMESPACE,
# so that a wrong path or an empty object fails instead of passing.
cmake_minimum_required(VERSION 3.25)
foreach(variable NM OBJECT NAMESPACE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "avx_symbols.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} --defined-only ${OBJECT} OUTPUT_VARIABLE mangled RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${OBJECT}")
endif()
execute_process(COMMAND ${NM} --defined-only -C ${OBJECT} OUTPUT_VARIABLE demangled)
string(REPLACE "\n" ";" mangled "${mangled}")
string(REPLACE "\n" ";" demangled "${demangled}")

# Names in the namespace begin with _ZN<length><namespace> (Itanium mangling; 32-bit Windows
# adds one leading underscore). The personality pointer of the exception tables is data.
string(LENGTH "${NAMESPACE}" length)
set(own "_ZN${length}${NAMESPACE}")
set(allowed "DW.ref.__gxx_personality_v0")
set(owned 0)
set(foreign "")
set(index 0)
foreach(line IN LISTS mangled)
  list(GET demangled ${index} readable)
  math(EXPR index "${index} + 1")
  if(NOT line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +(.+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  # Upper-case types are global; of the lower-case ones only u, v and w (unique and weak) are.
  if(type MATCHES "^[a-tx-z]$")
    continue()
  endif()
  if(name MATCHES "^__Z")
    string(SUBSTRING "${name}" 1 -1 name)
  endif()
  string(FIND "${name}" "${own}" at)
  if(at EQUAL 0)
    math(EXPR owned "${owned} + 1")
  elseif(NOT name IN_LIST allowed)
    string(APPEND foreign "\n  ${readable}")
  endif()
endforeach()

if(NOT foreign STREQUAL "")
  message(FATAL_ERROR "${OBJECT} defines symbols outside ${NAMESPACE}:${foreign}")
endif()
if(owned EQUAL 0)
  message(FATAL_ERROR "${OBJECT} defines no symbol of ${NAMESPACE}")
endif()
message(STATUS "${OBJECT}: ${owned} symbols, all in ${NAMESPACE}")
