# The libraries of the Windows build, from the prefix scripts/mingw-deps fills
# (CORVANE_MINGW_PREFIX) and the mingw system root (zlib, the Windows import
# libraries). Everything links statically, so corvane-launcher.exe needs no DLL
# beside it. The targets carry the names the Linux build gets from its package
# configurations, so the modules' CMake files are the same on both systems.
if(NOT CORVANE_MINGW_PREFIX OR NOT EXISTS "${CORVANE_MINGW_PREFIX}/include/openssl/ssl.h")
  message(FATAL_ERROR "CORVANE_MINGW_PREFIX (${CORVANE_MINGW_PREFIX}) holds no mingw libraries: "
                      "run scripts/mingw-deps first")
endif()

# The Windows API as the project's code uses it: wide-character functions,
# Windows 10 and later, no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
# Self-contained executables: the C and C++ runtimes and winpthreads linked in.
# GCC 12's static libstdc++ for mingw defines std::type_info::operator== in two
# of its objects when C++23 is on; the two copies are the same code.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition)

function(corvane_import_static name lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_MINGW_PREFIX}/include")
endfunction()

find_library(CORVANE_MINGW_ZLIB NAMES libz.a z REQUIRED)

corvane_import_static(OpenSSL::Crypto "${CORVANE_MINGW_PREFIX}/lib/libcrypto.a")
set_property(TARGET OpenSSL::Crypto PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
corvane_import_static(OpenSSL::SSL "${CORVANE_MINGW_PREFIX}/lib/libssl.a")
set_property(TARGET OpenSSL::SSL PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

corvane_import_static(CURL::libcurl "${CORVANE_MINGW_PREFIX}/lib/libcurl.a")
set_target_properties(CURL::libcurl PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;${CORVANE_MINGW_ZLIB};ws2_32;crypt32;bcrypt;wldap32;iphlpapi;advapi32")

corvane_import_static(PkgConfig::LIBZIP "${CORVANE_MINGW_PREFIX}/lib/libzip.a")
set_property(TARGET PkgConfig::LIBZIP PROPERTY INTERFACE_LINK_LIBRARIES "${CORVANE_MINGW_ZLIB};advapi32;bcrypt")

# fmt as a header-only library: the prefix holds Debian's headers only.
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_MINGW_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_MINGW_PREFIX}/include")
# cpp-httplib, header-only as its upstream ships it (Debian's Linux package is
# a compiled split of the same header): the page server of the browser window.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_MINGW_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32")

if(CORVANE_BUILD_TESTS)
  foreach(lib gtest gtest_main gmock gmock_main)
    string(REPLACE "gtest" "GTest::gtest" t ${lib})
    string(REPLACE "gmock" "GTest::gmock" t ${t})
    corvane_import_static(${t} "${CORVANE_MINGW_PREFIX}/lib/lib${lib}.a")
  endforeach()
  set_property(TARGET GTest::gtest_main PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest)
  set_property(TARGET GTest::gmock PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest)
  set_property(TARGET GTest::gmock_main PROPERTY INTERFACE_LINK_LIBRARIES GTest::gmock)
endif()
