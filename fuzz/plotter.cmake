# The plot's title template.
penvora_fuzz_target(fuzz_title fuzz_title.cpp)
target_link_libraries(fuzz_title PRIVATE plotter_core)
