# Helpers shared by the project's CMake files.

# cdm_sources(VAR dir...): every .cpp directly inside the given folders.
function(cdm_sources var)
  set(out)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND out ${found})
  endforeach()
  list(SORT out)
  set(${var} ${out} PARENT_SCOPE)
endfunction()

function(cdm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                         -Wno-missing-field-initializers -Wformat=2)
endfunction()

if(CDM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CDM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)
pkg_check_modules(MINIZIP IMPORTED_TARGET minizip)
pkg_check_modules(GMP IMPORTED_TARGET gmp)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# Voice: the Speex codec and the preprocessor of speexdsp.
pkg_check_modules(SPEEX REQUIRED IMPORTED_TARGET speex speexdsp)
# The clipboard is read from the X display SDL opened.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(OGGVIDEO REQUIRED IMPORTED_TARGET ogg vorbis theora)
# The client fetches redirected downloads over HTTP.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

# The libraries the engine links. Later subsystems add theirs here.
function(cdm_find_deps target)
  target_link_libraries(${target} PUBLIC PkgConfig::NETTLE ZLIB::ZLIB Threads::Threads
                        PkgConfig::SDL PkgConfig::VORBISFILE PkgConfig::SPEEX PkgConfig::X11 PkgConfig::OGGVIDEO
                        PkgConfig::CURL ${CMAKE_DL_LIBS})
  if(MINIZIP_FOUND)
    target_link_libraries(${target} PUBLIC PkgConfig::MINIZIP)
  endif()
  if(GMP_FOUND)
    target_link_libraries(${target} PUBLIC PkgConfig::GMP)
  endif()
endfunction()

if(CDM_FUZZ)
  # Everything a fuzz target links is instrumented, so coverage reaches the parsers.
  # Undefined behaviour stops the run at its first report, as in the sanitizer build.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
