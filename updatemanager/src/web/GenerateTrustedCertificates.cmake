# Writes OUTPUT, a C++ source file that holds every certificate of the PEM bundle
# BUNDLE, in the bundle's order, as the table behind FillTrustedCertificates.
# Run as: cmake -DBUNDLE=<file> -DOUTPUT=<file> -P GenerateTrustedCertificates.cmake
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "Certificate bundle not found: ${BUNDLE}")
endif()
file(READ "${BUNDLE}" bundle)
# Base64 text holds no '-', so each match is exactly one certificate.
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "No certificate in ${BUNDLE}")
endif()

set(source "// Generated from ${BUNDLE} at build time; do not edit.\n")
string(APPEND source "#include \"web/TrustedCertificates.h\"\n\nnamespace Korvane::UpdateManager {\n\n")
string(APPEND source "namespace {\n\nconst char* const kBuiltInCertificates[] = {\n")
foreach(certificate IN LISTS certificates)
  string(REPLACE "\r" "" certificate "${certificate}")
  string(APPEND source "R\"PEM(${certificate})PEM\",\n")
endforeach()
string(APPEND source "};\n\n}  // namespace\n\n")
string(APPEND source "std::size_t BuiltInCertificateCount() { return ${count}; }\n\n")
string(APPEND source "const char* BuiltInCertificate(std::size_t index) { return kBuiltInCertificates[index]; }\n\n")
string(APPEND source "}  // namespace Korvane::UpdateManager\n")

# Rewrite only on change, so an unchanged bundle rebuilds nothing.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
