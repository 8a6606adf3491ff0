# Common settings for every Orva target.

set(ORVA_DEPS "/var/cache/orva-deps" CACHE PATH "Folder where tools/setup.sh caches built dependencies")

add_library(orva_warnings INTERFACE)
target_compile_options(orva_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ORVA_ARCH x86_64)
  else()
    set(ORVA_ARCH i686)
  endif()
  # Deliverables import only Windows system DLLs: the C++ and thread
  # run-times are linked in.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  set(ORVA_STATIC_LINK -static -static-libgcc -static-libstdc++)
  link_libraries(${ORVA_STATIC_LINK})

  # libavcodec and libavutil, built for this target by tools/setup.sh.
  set(ORVA_FFMPEG_DIR "${ORVA_DEPS}/ffmpeg-current/${ORVA_ARCH}" CACHE PATH "Static FFmpeg for this target")
  if(EXISTS "${ORVA_FFMPEG_DIR}/lib/libavcodec.a")
    add_library(orva_avcodec INTERFACE)
    target_include_directories(orva_avcodec SYSTEM INTERFACE "${ORVA_FFMPEG_DIR}/include")
    target_link_libraries(orva_avcodec INTERFACE
      "${ORVA_FFMPEG_DIR}/lib/libavcodec.a" "${ORVA_FFMPEG_DIR}/lib/libavutil.a"
      bcrypt ole32 user32)
  else()
    message(WARNING "No static FFmpeg in ${ORVA_FFMPEG_DIR}: run tools/setup.sh")
  endif()
else()
  if(ORVA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
  endif()
  find_package(Threads REQUIRED)
endif()

# Character width of the shared library: 8-bit (ANSI) for the control
# program and installer helper, UTF-16 for the plug-in.
function(orva_wide target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE)
endfunction()

# Test executables of Windows builds run through wine, inside the bench that
# tools/wine-bench.sh sets up (private prefix, own X display).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-run")
endif()
