# The libraries a host links, and the package that exports them.
#
#   wyvo_library(NAME SOURCES file... [DEPENDS target...] [PKG_CONFIG PREFIX module ...])
#
# creates the static library wyvo_NAME, known to the project and to hosts as
# wyvo::NAME. Its public headers are the .h and .inc files in the folder of
# the calling CMakeLists.txt and in the folders of its sources, except those
# in an internal/ folder; they install under include/ with their path below
# src/, so <wyvo/MODULE/...> reads the same in the project and in a host. DEPENDS names other targets (wyvo::core,
# ...); PKG_CONFIG names pairs of a variable prefix and a pkg-config module
# (LIBYAML yaml-0.1), linked as PkgConfig::PREFIX and recorded so that the
# installed CMake package and wyvo.pc ask for them too.
#
# Call wyvo_library for a module only after the modules it depends on: the
# order of the calls is the link order (reversed) that wyvo.pc writes.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
find_package(PkgConfig REQUIRED)

function(wyvo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;PKG_CONFIG" ${ARGN})
  set(target wyvo_${name})
  add_library(${target} STATIC ${L_SOURCES})
  add_library(wyvo::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_compile_features(${target} PUBLIC cxx_std_23)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${L_DEPENDS})
  _wyvo_link_pkg_config(${target} ${L_PKG_CONFIG})

  set(header_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(source IN LISTS L_SOURCES)
    get_filename_component(dir ${source} DIRECTORY)
    list(APPEND header_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  set(headers)
  foreach(dir IN LISTS header_dirs)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.inc)
    list(APPEND headers ${dir_headers})
  endforeach()
  # A module's internal/ folder is its own: the project reaches it through
  # src/, hosts never.
  list(FILTER headers EXCLUDE REGEX "/internal/")
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/src FILES ${headers})

  install(TARGETS ${target} EXPORT wyvoTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set_property(GLOBAL APPEND PROPERTY WYVO_LIBRARIES ${target})
endfunction()

# Links PkgConfig::PREFIX for each "PREFIX module" pair and records the pair.
function(_wyvo_link_pkg_config target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  while(count GREATER 0)
    list(POP_FRONT pairs prefix module)
    if(NOT TARGET PkgConfig::${prefix})
      pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
    endif()
    target_link_libraries(${target} PUBLIC PkgConfig::${prefix})
    get_property(known GLOBAL PROPERTY WYVO_PKG_CONFIG_PREFIXES)
    if(NOT prefix IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY WYVO_PKG_CONFIG_PREFIXES ${prefix})
      set_property(GLOBAL APPEND PROPERTY WYVO_PKG_CONFIG_MODULES ${module})
    endif()
    list(LENGTH pairs count)
  endwhile()
endfunction()

# After every wyvo_library call: the umbrella target wyvo::wyvo, the CMake
# package (wyvoConfig.cmake, its version file, the exported targets) and
# wyvo.pc, all installed.
function(wyvo_install_package)
  get_property(libraries GLOBAL PROPERTY WYVO_LIBRARIES)
  get_property(prefixes GLOBAL PROPERTY WYVO_PKG_CONFIG_PREFIXES)
  get_property(modules GLOBAL PROPERTY WYVO_PKG_CONFIG_MODULES)

  add_library(wyvo_all INTERFACE)
  add_library(wyvo::wyvo ALIAS wyvo_all)
  set_target_properties(wyvo_all PROPERTIES EXPORT_NAME wyvo)
  target_link_libraries(wyvo_all INTERFACE ${libraries})
  install(TARGETS wyvo_all EXPORT wyvoTargets)

  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/wyvo)
  install(EXPORT wyvoTargets NAMESPACE wyvo:: DESTINATION ${cmake_dir})

  set(WYVO_FIND_PKG_CONFIG_MODULES "")
  foreach(prefix module IN ZIP_LISTS prefixes modules)
    string(APPEND WYVO_FIND_PKG_CONFIG_MODULES "_wyvo_pkg_config(${prefix} ${module})\n")
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/wyvoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/wyvoConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  # 0.x: a new minor version may change the interface.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/wyvoConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/wyvoConfig.cmake ${PROJECT_BINARY_DIR}/wyvoConfigVersion.cmake
    DESTINATION ${cmake_dir})

  # Static libraries: a library comes before those it uses.
  set(WYVO_PC_LIBS "")
  list(REVERSE libraries)
  foreach(library IN LISTS libraries)
    string(APPEND WYVO_PC_LIBS " -l${library}")
  endforeach()
  list(JOIN modules " " WYVO_PC_REQUIRES)
  # The prefix is found from the file's own place, so the file stays right
  # under `cmake --install --prefix` and DESTDIR.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH WYVO_PC_TO_PREFIX /root/${pc_dir} /root)
  string(REGEX REPLACE "/$" "" WYVO_PC_TO_PREFIX "${WYVO_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wyvo.pc.in ${PROJECT_BINARY_DIR}/wyvo.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/wyvo.pc DESTINATION ${pc_dir})
endfunction()
