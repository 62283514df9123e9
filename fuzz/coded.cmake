# A whole coded results folder (index, strokes table, one trajectory file) through the loader.
penvora_fuzz_target(fuzz_coded_folder fuzz_coded_folder.cpp)
target_link_libraries(fuzz_coded_folder PRIVATE encoder_core)
