# The Windows cross build's OpenSSL, Boost and RapidXML, prepared by
# scripts/mingw-deps.sh (HALV_MINGW_OPENSSL: a folder with include/ and
# lib/libcrypto.a, libssl.a, cross-built from Debian's source package;
# HALV_MINGW_HEADERS: a folder holding only the header-only libraries boost/
# and rapidxml/). scripts/test-windows.sh passes both.
set(HALV_MINGW_OPENSSL "" CACHE PATH "Static OpenSSL for mingw-w64 (scripts/mingw-deps.sh)")
set(HALV_MINGW_HEADERS "" CACHE PATH "Folder holding only Boost's and RapidXML's headers (scripts/mingw-deps.sh)")

if(NOT (HALV_MINGW_OPENSSL AND EXISTS ${HALV_MINGW_OPENSSL}/lib/libssl.a
        AND HALV_MINGW_HEADERS AND EXISTS ${HALV_MINGW_HEADERS}/boost/version.hpp))
  message(FATAL_ERROR "The Windows build needs OpenSSL, Boost and RapidXML prepared by scripts/mingw-deps.sh: "
          "configure with -DHALV_MINGW_OPENSSL=<openssl folder> -DHALV_MINGW_HEADERS=<headers folder> "
          "(scripts/test-windows.sh does)")
endif()
# FindOpenSSL and FindBoost take these as found and search no further, so
# nothing of the host's own installation can slip in.
set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_INCLUDE_DIR ${HALV_MINGW_OPENSSL}/include CACHE PATH "" FORCE)
# (On MinGW, FindOpenSSL reads the libraries from LIB_EAY and SSL_EAY.)
set(LIB_EAY ${HALV_MINGW_OPENSSL}/lib/libcrypto.a CACHE FILEPATH "" FORCE)
set(SSL_EAY ${HALV_MINGW_OPENSSL}/lib/libssl.a CACHE FILEPATH "" FORCE)
set(Boost_INCLUDE_DIR ${HALV_MINGW_HEADERS} CACHE PATH "" FORCE)
set(Boost_NO_BOOST_CMAKE ON)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 REQUIRED)
# What the static libraries call in the system.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt user32 advapi32)
# Asio's Windows sockets; Windows 7 is the oldest system served.
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0601)
# RapidXML has no target of its own: it is found where the host build finds
# it, in the system's include folder.
include_directories(SYSTEM ${HALV_MINGW_HEADERS})
