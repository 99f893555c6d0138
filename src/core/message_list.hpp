// Every message the program prints, one row each: the one list from which
// the codes (ErrorCode, core/error.hpp), the builders that make them
// (message::ID(...)), the text table (core/messages.cpp) and the check of
// each text against its arguments are all made. Deliberately no include
// guard: each includer defines DORVASK_MESSAGE and ARGS, includes this, and
// undefines them.
//
//   DORVASK_MESSAGE(id, kind, system line, "text", ARGS(arguments))
//
// - id: the code, ErrorCode::id, and its builder, message::id.
// - kind: error (the run or the file fails), warning (it goes on; the
//   result may not be what was meant), note (--verbose tells what was
//   done), output (not a message: a line the program prints as its result,
//   such as --info's lines or the progress line).
// - system line: none, or the prefix of the system-error line (as perror
//   prints it) that comes before the text: dorvask, or fennalux for the
//   palette loader, whose scripts tell a missing palette by it. A row with a
//   system line has its builder take the errno (or kEndOfInput) first.
// - text: printf-style, the exact bytes printed after the system-error
//   line. Scripts match these texts: the ones the converter has always
//   printed keep their words, their order and their system-error line.
// - arguments: the values the text's conversions take, in the order of the
//   conversions, each with its type and a name that says what it is:
//   Text for %s, Number for %d, %u and %lld, Code (a compression code) for
//   %x and %#x. The build checks every text's conversions against them, and
//   a call with the wrong number or types of values does not compile.
//
// Adding a message is one row here and its builder call where it arises,
// plus its entry in the manual page's list of messages (doc/dorvask.1),
// which tests/manpage_test.cpp holds to this list. No other file.

// --- Reading the image and the palette ---
DORVASK_MESSAGE(input_open, error, dorvask, "Can't open %s for input.\n", ARGS(Text path))
// A batch or inspection reads regular files only: a device or FIFO may never
// end, or wait for ever. Shown after the file's name, which the batch and
// inspection lines lead with.
DORVASK_MESSAGE(input_not_regular, error, none, "not a regular file but %s; skipped\n", ARGS(Text what_it_is))
DORVASK_MESSAGE(palette_status, error, fennalux, "", ARGS())
DORVASK_MESSAGE(palette_size, error, none, "Palette file %s is not 768 or 776 bytes.\n", ARGS(Text path))
DORVASK_MESSAGE(palette_open, error, none, "Can't open palette file %s.\n", ARGS(Text path))
DORVASK_MESSAGE(palette_short, error, none, "Palette file %s is not 768 bytes.\n", ARGS(Text path))
// Every form but the seven-argument one: a palette that cannot be read at
// all, named, with the system's reason; and the same for the default palette
// when no -p named one, which says so.
DORVASK_MESSAGE(palette_unreadable, error, none, "dorvask: %s: can't read the palette: %s\n",
                ARGS(Text path, Text reason))
DORVASK_MESSAGE(palette_unreadable_default, error, none,
                "dorvask: %s: can't read the palette: %s (no -p was given; the default palette is %s)\n",
                ARGS(Text path, Text reason, Text default_path))
// An editor's palette file (GIMP, JASC-PAL, a paletted PNG) that cannot be
// read: the format, and what is wrong.
DORVASK_MESSAGE(palette_format_bad, error, none, "dorvask: %s: can't read the %s palette: %s\n",
                ARGS(Text path, Text format, Text why))
DORVASK_MESSAGE(palette_six_bit, error, none, "Palette file %s holds %d at entry %d, above 63 for a 6-bit palette.\n",
                ARGS(Text path, Number value, Number entry))
// The errno of the read, or kEndOfInput.
DORVASK_MESSAGE(header_read, error, dorvask, "Unable to read the image header.\n", ARGS())
DORVASK_MESSAGE(header_zero_side, error, none, "IMG cannot have image height or image width of 0.\n", ARGS())
DORVASK_MESSAGE(data_size_too_large, error, none, "Data size %u is too large.\n", ARGS(Number size))
DORVASK_MESSAGE(out_of_memory, error, none, "Out of memory.\n", ARGS())
// The forms but the seven-argument one: the input ends where the block
// starts, though its frames have pixels (every layout needs a byte for them).
DORVASK_MESSAGE(block_empty, error, none,
                "The input ends where the data block starts: no byte of the block is there.\n", ARGS())

// --- Decoding ---
DORVASK_MESSAGE(image_too_large, error, none, "Image too large: %u x %u x %d.\n",
                ARGS(Number width, Number height, Number frames))
DORVASK_MESSAGE(unsupported_code, error, none, "Unsupported compression format %#x.\n", ARGS(Code code))
// A count read from the block above kMaxCountedFrames.
DORVASK_MESSAGE(too_many_counted_frames, error, none,
                "The block shows %d frames, more than the %d a count from the block writes; --frames=N writes them.\n",
                ARGS(Number frames, Number limit))
DORVASK_MESSAGE(too_many_pixels, error, none, "Image of %lld pixels is more than --max-pixels allows (%lld).\n",
                ARGS(Number pixels, Number limit))

// --- Output ---
DORVASK_MESSAGE(name_too_short, error, none, "Output name %s is too short to number %d frames.\n",
                ARGS(Text name, Number files))
DORVASK_MESSAGE(too_many_names, error, none, "Too many frames (%d) to number in output name %s.\n",
                ARGS(Number files, Text name))
DORVASK_MESSAGE(output_open, error, dorvask, "Can't open %s for output.\n", ARGS(Text name))
// A writer that does not know its file's name leaves it empty; the layer
// that opened the file names it (output/frame_files.hpp, named()).
DORVASK_MESSAGE(output_write, error, dorvask, "Can't write %s.\n", ARGS(Text name))
DORVASK_MESSAGE(output_is_input, error, none, "dorvask: %s is the same file as the input %s; nothing written.\n",
                ARGS(Text output, Text input))
DORVASK_MESSAGE(output_is_palette, error, none, "dorvask: %s is the same file as the palette %s; nothing written.\n",
                ARGS(Text output, Text palette))
// A regular file stands under the output's name, but its folder takes no
// new file (the reason, as the system gives it), so no temporary file can be
// renamed onto it; writing into it would leave part of a file there.
DORVASK_MESSAGE(output_not_whole, error, none,
                "dorvask: %s: can't make a file in %s (%s), so %s can't be replaced whole; nothing written\n",
                ARGS(Text output, Text folder, Text reason, Text name))
// A frame's name is the palette file the same run wrote for an editor.
DORVASK_MESSAGE(output_is_palette_out, error, none,
                "dorvask: %s is the palette file --palette-out=%s wrote; no frame is written over it.\n",
                ARGS(Text output, Text palette_file))
DORVASK_MESSAGE(terminal_output, error, none,
                "dorvask: standard output is a terminal; redirect it to a file or a pipe.\n", ARGS())
// The form INPUT OUTPUT: OUTPUT names no format.
DORVASK_MESSAGE(output_extension, error, none,
                "The output's extension is neither .ppm nor .png (in any case); --format=ppm or --format=png says "
                "which to write.\n",
                ARGS())
DORVASK_MESSAGE(stream_one_frame, error, none,
                "Standard output holds one PNG frame, not %d; an output file name numbers each frame's file.\n",
                ARGS(Number frames))
DORVASK_MESSAGE(png_zero_side, error, none, "PNG cannot hold an image of %d x %d pixels.\n",
                ARGS(Number width, Number height))
DORVASK_MESSAGE(output_too_large, error, none,
                "An output picture of %lld x %lld pixels is too large (at most 65535 a side and 268435456 in "
                "all).\n",
                ARGS(Number width, Number height))

// --- Warnings ---
DORVASK_MESSAGE(size_warning, warning, none,
                "IMG file size isn't a multiple of the image height and width.\n(%d, %d) != %d.\n",
                ARGS(Number width, Number height, Number size))
// Every form but the seven-argument one, in place of the two above: a
// compressed block's size is told with --verbose alone, as a note; a stored
// block is warned about only when it is no whole number of frames.
DORVASK_MESSAGE(size_note, note, none,
                "The header's data size %d is not width x height (%d x %d), as usual for a compressed block.\n",
                ARGS(Number size, Number width, Number height))
DORVASK_MESSAGE(stored_partial_frame, warning, none, "The block of %d bytes is not a whole number of %d x %d frames.\n",
                ARGS(Number size, Number width, Number height))
// --frame=N past the frames the image has.
DORVASK_MESSAGE(frame_past_last, error, none, "--frame=%d is past the image's last frame, %d.\n",
                ARGS(Number frame, Number last))
// A block whose structure shows no one frame count (see FRAME COUNTS in
// the manual page): converted as one frame, and the user told so, since the
// frames after the first would otherwise be lost without a word.
DORVASK_MESSAGE(frame_count_unclear, warning, none,
                "The block shows no clear frame count (%s); one frame is written, --frames=N writes more.\n",
                ARGS(Text basis))

// --- Batch ---
DORVASK_MESSAGE(batch_failures, error, none, "%d of %d files failed.\n", ARGS(Number failed, Number total))
DORVASK_MESSAGE(batch_collision, error, none, "dorvask: %s and %s would both write %s.\n",
                ARGS(Text first_input, Text second_input, Text output))
DORVASK_MESSAGE(batch_overwrites_input, error, none, "dorvask: %s would write over the input %s.\n",
                ARGS(Text input, Text overwritten))
DORVASK_MESSAGE(batch_stopped, error, none,
                "Stopped at the first file with no room to write: %d of %d files converted.\n",
                ARGS(Number converted, Number total))
// Not a message but the progress line, which its writer keeps at the start
// of one terminal line.
DORVASK_MESSAGE(batch_progress, output, none, "%d of %d files, %d per second",
                ARGS(Number done, Number total, Number per_second))
DORVASK_MESSAGE(folder_read, error, dorvask, "Can't read folder %s.\n", ARGS(Text path))
// A folder named that holds no IMG file; the hint only where it helps.
DORVASK_MESSAGE(no_img_files, error, none, "no IMG files under %s; --recursive descends into folders\n",
                ARGS(Text folder))
DORVASK_MESSAGE(no_img_files_recursive, error, none, "no IMG files under %s\n", ARGS(Text folder))
// After a batch, in place of frame_count_unclear for each file.
DORVASK_MESSAGE(batch_frame_counts_unclear, warning, none,
                "%d files: the block shows no clear frame count; each is converted as one frame (--info says why)\n",
                ARGS(Number files))
DORVASK_MESSAGE(batch_frame_count_unclear_one, warning, none,
                "1 file: the block shows no clear frame count; it is converted as one frame (--info says why)\n",
                ARGS())

// --- Inspection: --info's lines on standard output ---
// The code always in hexadecimal with its 0x, also for code 0.
DORVASK_MESSAGE(info_line, output, none, "%s: %u x %u, code 0x%x (%s), data size %u in the header, %lld in the file\n",
                ARGS(Text path, Number width, Number height, Code code, Text family, Number data_size,
                     Number after_header))
// The same, for a header that draws the size warning.
DORVASK_MESSAGE(info_line_warn, output, none,
                "%s: %u x %u, code 0x%x (%s), data size %u in the header, %lld in the file, size warning\n",
                ARGS(Text path, Number width, Number height, Code code, Text family, Number data_size,
                     Number after_header))
// A file that starts as a picture, whatever its name: the whole line.
DORVASK_MESSAGE(info_picture, output, none, "%s: a %s picture, not an IMG file\n", ARGS(Text path, Text format))
// The verdict, after the facts and before the line's end.
DORVASK_MESSAGE(info_ok, output, none, "; OK\n", ARGS())
DORVASK_MESSAGE(info_short_block, output, none, "; the block ends early: %lld of %lld bytes\n",
                ARGS(Number present, Number data_size))
DORVASK_MESSAGE(info_zero_side, output, none, "; not an IMG header: width or height 0\n", ARGS())
DORVASK_MESSAGE(info_unsupported_code, output, none, "; not an IMG header: unsupported compression code\n", ARGS())
// Appended to an --info line: the frames the block shows, how they were
// found, and the header's lead bytes in file order.
DORVASK_MESSAGE(info_frames, output, none, "; frames %d (%s), lead bytes %s",
                ARGS(Number frames, Text basis, Text lead_bytes))

// --- Write-back: reading the pictures ---
// A picture that cannot be used names its file; a pixel that cannot be
// mapped names its place and colour too.
DORVASK_MESSAGE(picture_read, error, dorvask, "Can't read picture %s.\n", ARGS(Text path))
DORVASK_MESSAGE(picture_format, error, none, "Picture %s is neither PNG nor binary PPM, PGM or PAM.\n", ARGS(Text path))
DORVASK_MESSAGE(picture_png, error, none, "Can't read PNG picture %s: %s.\n", ARGS(Text path, Text libpng_reason))
DORVASK_MESSAGE(picture_netpbm_header, error, none, "Picture %s has a damaged netpbm header.\n", ARGS(Text path))
DORVASK_MESSAGE(picture_maxval, error, none, "Picture %s has maxval %d; only maxval 255 is read.\n",
                ARGS(Text path, Number maxval))
DORVASK_MESSAGE(picture_depth, error, none,
                "Picture %s has %d channels; a PAM picture has 1 to 4 (grey, grey and alpha, RGB, RGB and "
                "alpha).\n",
                ARGS(Text path, Number depth))
DORVASK_MESSAGE(picture_short, error, none, "Picture %s ends before its last pixel.\n", ARGS(Text path))
DORVASK_MESSAGE(picture_trailing, error, none, "Picture %s goes on after its last pixel; give one picture per file.\n",
                ARGS(Text path))
DORVASK_MESSAGE(picture_size_range, error, none,
                "Picture %s is %d x %d; an IMG image is 1 to 65535 pixels wide and high.\n",
                ARGS(Text path, Number width, Number height))
DORVASK_MESSAGE(picture_size_mismatch, error, none,
                "Picture %s is %d x %d, but %s is %d x %d; every frame has the same size.\n",
                ARGS(Text path, Number width, Number height, Text first_path, Number first_width, Number first_height))
DORVASK_MESSAGE(picture_bad_index, error, none,
                "Picture %s: the pixel at x %d, y %d has index %d, past its palette of %d entries.\n",
                ARGS(Text path, Number x, Number y, Number index, Number palette_entries))
DORVASK_MESSAGE(colour_not_in_palette, error, none,
                "Picture %s: the colour at x %d, y %d (%d, %d, %d) is not in the palette; --nearest maps it to "
                "the nearest entry.\n",
                ARGS(Text path, Number x, Number y, Number r, Number g, Number b))
DORVASK_MESSAGE(transparent_pixel, error, none,
                "Picture %s: the pixel at x %d, y %d is transparent; --transparent=INDEX says which index it "
                "takes.\n",
                ARGS(Text path, Number x, Number y))
// The forms a conversion writes besides a file per frame: scaled pictures,
// sheets and animations.
DORVASK_MESSAGE(scale_size, error, none, "dorvask: %s: %d x %d is not a whole number of %d x %d blocks (--scale=%d).\n",
                ARGS(Text path, Number width, Number height, Number block_width, Number block_height, Number scale))
DORVASK_MESSAGE(scale_mixed_block, error, none,
                "dorvask: %s: the %d x %d block at x %d, y %d holds the indices %d and %d; --scale=%d reads each "
                "block as one pixel.\n",
                ARGS(Text path, Number block_width, Number block_height, Number x, Number y, Number index, Number other,
                     Number scale))
DORVASK_MESSAGE(like_scaled_size, error, none,
                "Picture %s is %d x %d, but the frames of %s are %d x %d, so %d x %d with --scale=%d.\n",
                ARGS(Text path, Number width, Number height, Text original, Number original_width,
                     Number original_height, Number scaled_width, Number scaled_height, Number scale))
DORVASK_MESSAGE(sheet_size, error, none,
                "dorvask: %s: the sheet is %d x %d, but %d frames of %d x %d, %d to a row and %d pixels apart, "
                "make %d x %d.\n",
                ARGS(Text path, Number width, Number height, Number frames, Number cell_width, Number cell_height,
                     Number columns, Number gap, Number sheet_width, Number sheet_height))
DORVASK_MESSAGE(sheet_pictures, error, none, "dorvask: --sheet reads every frame from one picture, not from %d.\n",
                ARGS(Number pictures))
DORVASK_MESSAGE(sheet_animation, error, none, "dorvask: %s is an animation of %d frames, not a sheet.\n",
                ARGS(Text path, Number frames))
DORVASK_MESSAGE(animation_alone, error, none,
                "dorvask: %s is an animation of %d frames; it holds every frame, so give it as the only picture.\n",
                ARGS(Text path, Number frames))
DORVASK_MESSAGE(like_animation_frames, error, none,
                "%s has a frame count of %d, but the animation %s holds %d frames.\n",
                ARGS(Text original, Number frames, Text path, Number animation_frames))
DORVASK_MESSAGE(apng_damaged, error, none, "dorvask: %s: damaged animation: %s.\n", ARGS(Text path, Text reason))
DORVASK_MESSAGE(apng_uncovered, error, none,
                "dorvask: %s: frame %d of the animation leaves the pixel at x %d, y %d uncovered; every frame "
                "shown must cover the whole picture.\n",
                ARGS(Text path, Number frame, Number x, Number y))
DORVASK_MESSAGE(encode_no_frames, error, none,
                "No picture for the pattern %s: %s does not exist (--start-number gives the first number).\n",
                ARGS(Text pattern, Text first_name))
DORVASK_MESSAGE(encode_output_not_img, error, none, "dorvask: %s exists and is not an IMG file; --force replaces it.\n",
                ARGS(Text path))
// A picture named as the output, or an IMG file among the inputs: the
// output is named first, and the command meant is given.
DORVASK_MESSAGE(encode_output_comes_first, error, none, "dorvask: %s: the output comes first: %s\n",
                ARGS(Text path, Text command_line))
// Replacing an IMG file in another code than its own, with --encode=auto.
DORVASK_MESSAGE(encode_code_changed, warning, none,
                "dorvask: %s: written in compression %#x, not in its own %#x; --like=%s keeps its code.\n",
                ARGS(Text path, Code code, Code old_code, Text original))
DORVASK_MESSAGE(encode_pattern_gap, error, none,
                "The pattern %s has no picture %s, but has %s; the frames are numbered without a gap.\n",
                ARGS(Text pattern, Text missing_name, Text later_name))
// The errno of the read, or kEndOfInput.
DORVASK_MESSAGE(like_header_read, error, dorvask, "Unable to read the header of %s.\n", ARGS(Text original))
DORVASK_MESSAGE(like_zero_side, error, none, "%s has an image width or height of 0.\n", ARGS(Text original))
// The original is no IMG file: something other than a regular file (a
// folder, a device), or a picture, told by its first bytes.
DORVASK_MESSAGE(like_not_file, error, none, "%s is %s, not an IMG file.\n", ARGS(Text original, Text what_it_is))
DORVASK_MESSAGE(like_picture, error, none,
                "%s is a %s picture, not an IMG file; --like names the IMG file the pictures came from.\n",
                ARGS(Text original, Text format))
DORVASK_MESSAGE(like_too_large, error, none, "The image of %s is too large: %u x %u x %d.\n",
                ARGS(Text original, Number width, Number height, Number frames))
DORVASK_MESSAGE(like_size_mismatch, error, none, "Picture %s is %d x %d, but the frames of %s are %d x %d.\n",
                ARGS(Text path, Number width, Number height, Text original, Number original_width,
                     Number original_height))
DORVASK_MESSAGE(like_frame_mismatch, error, none, "%s has a frame count of %d, but %d pictures are given.\n",
                ARGS(Text original, Number frames, Number pictures))
DORVASK_MESSAGE(like_frame_mismatch_one, error, none, "%s has a frame count of %d, but 1 picture is given.\n",
                ARGS(Text original, Number frames))

// --- Write-back: encoding ---
// The encoders of core/layout.hpp's layouts serve several codes each and
// give kCodeOfCaller; encode_block names the code (Error::set_compression_code).
DORVASK_MESSAGE(encode_one_frame, error, none, "Compression %#x cannot hold %d frames.\n",
                ARGS(Code code, Number frames))
DORVASK_MESSAGE(encode_frame_limit, error, none, "Compression %#x holds at most %d frames, not %d.\n",
                ARGS(Code code, Number most_frames, Number frames))
DORVASK_MESSAGE(encode_needs_header, error, none,
                "Compression %#x is read only through an IMG header; without one, 0 and 0x800 store the same "
                "block.\n",
                ARGS(Code code))
DORVASK_MESSAGE(encode_offset_limit, error, none,
                "Compression %#x cannot hold this picture: an offset in its 16-bit table would pass 65535.\n",
                ARGS(Code code))
DORVASK_MESSAGE(encode_stream_limit, error, none,
                "Compression %#x cannot hold this picture: a row's run-length stream would reach 32768 bytes.\n",
                ARGS(Code code))
DORVASK_MESSAGE(encode_stride_overlap, error, none,
                "Compression %#x cannot hold this picture: rows of %d pixels run on into the next row, which "
                "differs at x %d, y %d.\n",
                ARGS(Code code, Number width, Number x, Number y))
DORVASK_MESSAGE(encode_record_limit, error, none,
                "Compression %#x cannot hold frames of %d x %d: its frame records are at most 32767 x 32767.\n",
                ARGS(Code code, Number width, Number height))
DORVASK_MESSAGE(encode_header_size, error, none,
                "Compression %#x gives a block of %lld bytes; the IMG header's 16-bit size holds at most 65535 "
                "(--raw writes the block without a header).\n",
                ARGS(Code code, Number size))
DORVASK_MESSAGE(encode_block_size, error, none, "Compression %#x gives a block of %lld bytes, more than 2147483647.\n",
                ARGS(Code code, Number size))
// The encoder knows no file name: the write-back names the output
// (Error::name_after).
DORVASK_MESSAGE(encode_auto_none, error, none,
                "%s: no compression holds the image in a block of at most 65535 bytes; --raw writes the block "
                "without a header.\n",
                ARGS(Text output))
DORVASK_MESSAGE(encode_mismatch, error, none,
                "Compression %#x: the block does not decode to the picture, so nothing was written; please "
                "report this.\n",
                ARGS(Code code))
// The round trip's bounds: the game's decoder, which knows no bounds, would
// read past the block or write past the frames: a fault of the encoder, like
// a mismatch.
DORVASK_MESSAGE(encode_reads_past_block, error, none,
                "Compression %#x: the block makes the game's decoder read past its end, so nothing was written; "
                "please report this.\n",
                ARGS(Code code))
DORVASK_MESSAGE(encode_writes_past_frames, error, none,
                "Compression %#x: the block makes the game's decoder write past the frames, so nothing was "
                "written; please report this.\n",
                ARGS(Code code))
DORVASK_MESSAGE(encode_frame_count, error, none,
                "Compression %#x: the block would be read as %d frames, not %d, so nothing was written; --encode "
                "chooses another code.\n",
                ARGS(Code code, Number frames_found, Number frames_written))

// --- Write-back: --verbose ---
DORVASK_MESSAGE(encode_written, note, none, "%s: compression %#x, data block of %d bytes.\n",
                ARGS(Text path, Code code, Number size))
DORVASK_MESSAGE(encode_convert_back, note, none, "Convert it back with: %s\n", ARGS(Text command_line))
DORVASK_MESSAGE(encode_nearest_moved, note, none, "%s: --nearest moved %d pixels.\n", ARGS(Text path, Number pixels))

// --- The batch write-back (--batch --like=DATA) ---
// Each after the original's name, as the batch's lines start.
DORVASK_MESSAGE(write_back_picture_missing, error, none, "a frame count of %d, but no picture %s for frame %d\n",
                ARGS(Number frames, Text picture, Number frame))
DORVASK_MESSAGE(write_back_picture_extra, error, none,
                "a frame count of %d, but the picture %s is not one of its frames\n", ARGS(Number frames, Text picture))
DORVASK_MESSAGE(write_back_colours_missing, error, none,
                "Picture %s: %lld pixels have colours the palette lacks, the first at x %d, y %d (%d, %d, %d); "
                "--nearest maps them to the nearest entry\n",
                ARGS(Text picture, Number pixels, Number x, Number y, Number r, Number g, Number b))
DORVASK_MESSAGE(write_back_no_pictures, warning, none, "no pictures under %s; %s\n",
                ARGS(Text pictures, Text what_became_of_it))
// After a picture's name.
DORVASK_MESSAGE(write_back_no_original, warning, none, "no IMG file under %s has this picture; not written back\n",
                ARGS(Text data))
DORVASK_MESSAGE(write_back_summary, output, none, "%lld changed, %lld unchanged, %lld failed\n",
                ARGS(Number changed, Number unchanged, Number failed))
DORVASK_MESSAGE(write_back_like_folder, error, none,
                "dorvask: --like=%s is not a folder; with --batch it names the folder of the original IMG files.\n",
                ARGS(Text data))
DORVASK_MESSAGE(write_back_mod_in_data, error, none,
                "dorvask: %s lies in %s, the folder of the originals; only --in-place writes into it, and only "
                "into the folder itself.\n",
                ARGS(Text mod, Text data))
DORVASK_MESSAGE(write_back_pictures_twice, error, none,
                "dorvask: %s and %s are both the picture %s; give one of them.\n",
                ARGS(Text first, Text second, Text relative))

// --- The form INPUT OUTPUT: --verbose ---
DORVASK_MESSAGE(files_frames, note, none, "Frames: %d (%s).\n", ARGS(Number frames, Text how_counted))
DORVASK_MESSAGE(files_written, note, none, "Written.\n", ARGS())

// --- Command line ---
DORVASK_MESSAGE(option_unknown, error, none, "dorvask: %s: unknown option\n", ARGS(Text option))
DORVASK_MESSAGE(option_unknown_near, error, none, "dorvask: %s: unknown option; did you mean %s?\n",
                ARGS(Text option, Text nearest))
DORVASK_MESSAGE(option_needs_value, error, none, "dorvask: %s: needs a value\n", ARGS(Text option))
DORVASK_MESSAGE(option_takes_no_value, error, none, "dorvask: %s: takes no value\n", ARGS(Text option))
DORVASK_MESSAGE(option_bad_value, error, none, "dorvask: %s: %s\n", ARGS(Text option, Text why))
DORVASK_MESSAGE(option_conflict, error, none, "dorvask: %s: %s\n", ARGS(Text option, Text why))
// The same option given twice with different values, each as given
// ("--format=png"); the same value twice is taken.
DORVASK_MESSAGE(option_twice, error, none,
                "dorvask: %s and %s: the same option twice, with different values; give one of them\n",
                ARGS(Text first, Text second))
DORVASK_MESSAGE(option_after_arguments, error, none, "dorvask: %s: options go before the arguments\n", ARGS(Text word))
