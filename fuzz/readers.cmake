# libFuzzer targets for the text readers of the medium: descriptors, the
# version file and side files. Each runs on a simulated unit with the map
# plugin; its seeds are kept in seeds/<target>/.
set(reader_fuzz_libraries plugin_mapplugin plugin_cartotree plugin_frame)

# Coverage feedback from the readers and from the host's side-file reader.
foreach(library ${reader_fuzz_libraries} unit_host)
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()

foreach(target descriptor_fuzz version_file_fuzz side_file_fuzz)
  add_executable(${target} ${target}.cpp)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${reader_fuzz_libraries} unit_harness unit_host_sim unit_platform_sim)
  unit_warnings(${target})
endforeach()
