# The Windows build of the plug-in: the same core over the Win32 layer and
# the Win32 clipboard, zlib linked in statically, and a .def file naming the
# exports (both exit names lead to one body). Its server half reaches the
# user's clipboard through a clipboard monitor. vorix_vchan_clipboard_test
# swaps the platform clipboard for the memory one, as on Linux, and its server
# half uses that clipboard too; vorix_vchan_clipboard_win_test opens the
# clipboard's retry pause to tests and keeps the Win32 clipboard on both
# halves; vorix_vchan_clipboard_monitor_test keeps the memory clipboard for
# the client half and links the server half to a clipboard monitor.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(vorix_vchan_api INTERFACE)
target_include_directories(vorix_vchan_api INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)

add_library(vorix_clipboard_core OBJECT
  src/clipboard_log.cpp
  src/clipboard_receive.cpp
  src/clipboard_send.cpp
  src/clipboard_threads.cpp
  src/entry_points.cpp
  src/kept_blocks.cpp
  src/vorix_os_win.cpp
  src/zlib_codec.cpp
)
add_library(vorix_clipboard_memory_clipboard OBJECT src/platform_clipboard_memory.cpp src/test_control.cpp)
add_library(vorix_clipboard_win_clipboard OBJECT src/clipboard_win.cpp src/clipboard_image_bound.cpp)
add_library(vorix_clipboard_win_test_control OBJECT src/win_test_control.cpp)
add_library(vorix_clipboard_no_monitor OBJECT src/monitor_link_none.cpp)
add_library(vorix_clipboard_monitor_link OBJECT src/monitor_link_win.cpp src/pipe_security_win.cpp)
add_library(vorix_clipboard_monitor_test_control OBJECT src/monitor_test_control.cpp)
foreach(objects vorix_clipboard_core vorix_clipboard_memory_clipboard vorix_clipboard_win_clipboard
        vorix_clipboard_win_test_control vorix_clipboard_no_monitor vorix_clipboard_monitor_link
        vorix_clipboard_monitor_test_control)
  target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${objects} PUBLIC ZLIB::ZLIB Threads::Threads)
  target_compile_definitions(${objects} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
endforeach()

function(vorix_clipboard_windows_plugin name def)
  add_library(${name} SHARED ${ARGN} ${def})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ZLIB::ZLIB Threads::Threads wtsapi32 userenv)
  target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${def})
endfunction()

set(VORIX_CLIPBOARD_WIN_OBJECTS $<TARGET_OBJECTS:vorix_clipboard_core> $<TARGET_OBJECTS:vorix_clipboard_win_clipboard>)
vorix_clipboard_windows_plugin(vorix_vchan_clipboard ${CMAKE_CURRENT_SOURCE_DIR}/vorix_vchan_clipboard.def
  ${VORIX_CLIPBOARD_WIN_OBJECTS} $<TARGET_OBJECTS:vorix_clipboard_monitor_link>)
vorix_clipboard_windows_plugin(vorix_vchan_clipboard_win_test
  ${CMAKE_CURRENT_SOURCE_DIR}/vorix_vchan_clipboard_win_test.def
  ${VORIX_CLIPBOARD_WIN_OBJECTS} $<TARGET_OBJECTS:vorix_clipboard_win_test_control>
  $<TARGET_OBJECTS:vorix_clipboard_no_monitor>)
foreach(plugin vorix_vchan_clipboard vorix_vchan_clipboard_win_test)
  target_link_libraries(${plugin} PRIVATE user32 gdi32)
endforeach()

vorix_clipboard_windows_plugin(vorix_vchan_clipboard_test ${CMAKE_CURRENT_SOURCE_DIR}/vorix_vchan_clipboard_test.def
  $<TARGET_OBJECTS:vorix_clipboard_core> $<TARGET_OBJECTS:vorix_clipboard_memory_clipboard>
  $<TARGET_OBJECTS:vorix_clipboard_no_monitor>)
vorix_clipboard_windows_plugin(vorix_vchan_clipboard_monitor_test
  ${CMAKE_CURRENT_SOURCE_DIR}/vorix_vchan_clipboard_monitor_test.def
  $<TARGET_OBJECTS:vorix_clipboard_core> $<TARGET_OBJECTS:vorix_clipboard_memory_clipboard>
  $<TARGET_OBJECTS:vorix_clipboard_monitor_link> $<TARGET_OBJECTS:vorix_clipboard_monitor_test_control>)

# The core and the Win32 layer for tests that call the layer directly,
# which the library itself does not export.
add_library(vorix_clipboard_core_static STATIC $<TARGET_OBJECTS:vorix_clipboard_core>
  $<TARGET_OBJECTS:vorix_clipboard_memory_clipboard> $<TARGET_OBJECTS:vorix_clipboard_no_monitor>)
target_include_directories(vorix_clipboard_core_static PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vorix_clipboard_core_static PUBLIC ZLIB::ZLIB Threads::Threads)
