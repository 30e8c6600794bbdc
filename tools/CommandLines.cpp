// The command lines of zintra-cli's subcommands: one table each, from which
// the parse, the usage text and the checks of the manual and the completion
// are made (cmdline/). The commands turn each option into their settings.

#include "tools/CommandLines.h"

namespace cli {
namespace {

using cmdline::kLinux;
using cmdline::kWindows;
using cmdline::Option;
using cmdline::Text;

// ---- tone -------------------------------------------------------------------

const Option kToneOptions[] = {
    {tone_options::kFrequency, 0, "frequency", "HZ",
     "main tone frequency in whole Hz, 440 or 1k (clamped\n"
     "to 20..20000)"},
    {tone_options::kDuration, 0, "duration", "MS",
     "length in milliseconds, or with its unit: 250ms, 1.5s\n"
     "(clamped to 10..32767 ms)"},
    {tone_options::kWaveform, 0, "waveform", "W", "sine, square, triangle, sawtooth or noise"},
    {tone_options::kAttack, 0, "attack", "P", "envelope shares in percent of the duration"},
    {tone_options::kHold, 0, "hold", "P", "(each clamped to 0..100)"},
    {tone_options::kDecay, 0, "decay", "P", ""},
    {tone_options::kSustain, 0, "sustain", "P", "sustain level in percent of full level"},
    {tone_options::kRelease, 0, "release", "P", ""},
    {tone_options::kResolution, 0, "resolution", "16|8", "sample width in bits"},
    {tone_options::kQuality, 0, "quality", "hi|lo", "96000 Hz or 44100 Hz"},
    {tone_options::kStereo, 0, "stereo", nullptr, "two identical channels"},
    {tone_options::kNoMultiplier, 0, "no-multiplier", nullptr,
     "AM level frequencies are in Hz, not multiples of --frequency"},
    {tone_options::kAm, 0, "am", "L:A:F:W",
     "AM level L (1..8): amplitude share A percent, frequency\n"
     "value F (733, 1k5), waveform W (may be repeated)"},
    {tone_options::kNote, 0, "note", "NAME",
     "tune the main tone by note name, A4 or C#5 or the\n"
     "tone generator's O4A (see 'zintra-cli note --help';\n"
     "may be repeated, the octave runs on)"},
    {tone_options::kAmNote, 0, "am-note", "L:NAME",
     "tune AM level L by note name (may be repeated)"},
    {tone_options::kAdsr, 0, "adsr", nullptr, "shape the tone with the envelope"},
    {.id = tone_options::kOutput,
     .shortName = 'o',
     .longName = nullptr,
     .argument = "FILE",
     .help = "the WAV file to write",
     .required = true},
    {.id = tone_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The rows of kToneOptions give ranges and choices but no defaults, so this paragraph is where a
// user learns them: 440 Hz, sine, 100 ms. They are plain prose, not values the program reads, so a
// changed default in the command has to be changed here by hand. The 32 zero bytes are a fixed
// size, not a fixed time: 16 frames in 16-bit mono but 8 in 16-bit stereo.
const Text kToneBefore[] = {
    {"\n"
     "Writes a tone to FILE as a WAV file (replacing FILE). Without options it\n"
     "is a 440 Hz sine wave of 100 ms; the file ends in 32 bytes of zeros after\n"
     "the sound, which players ignore.\n"
     "\n"}};

// The order matters because several options set the same thing. With --note A4 --frequency 1k the
// note is applied after the frequency, so the tone ends at 440 Hz although 1k was written last. In
// the same way --am-note retunes a level after --am has given its frequency value. The property
// names stand here in the order of their rows in kToneOptions; keep the two lists alike when
// adding one.
const Text kToneAfter[] = {
    {"\n"
     "Options are applied in this order, wherever they stand on the command line:\n"
     "the properties in the order frequency, duration, waveform, attack, hold,\n"
     "decay, sustain, release, resolution, quality, stereo, no-multiplier (the\n"
     "last of a repeated property counts); then each --am in the order given;\n"
     "then each --note in the order given; then each --am-note in the order given.\n"
     "\n"
     "Exit status: 0 written, 2 bad usage, bad value or unwritable file.\n"}};

// ---- analyse ----------------------------------------------------------------

const Option kAnalyseOptions[] = {
    {analyse_options::kMode, 0, "mode", "R|C|L",
     "what the caption shows: resistance, capacitance\n"
     "(default) or inductance"},
    {analyse_options::kFrequency, 0, "frequency", "HZ",
     "test frequency, above 0 and at most 22050, as 980,\n"
     "11025 or 11.025k (default 980, or 11025 in mode L)"},
    {analyse_options::kOpenResistance, 0, "open-resistance", "X",
     "calibration values in ohm, ohm, farad and henry"},
    {analyse_options::kShortResistance, 0, "short-resistance", "X",
     "(default 0 each), written like 4.7e-12, 4.7p or 4p7"},
    {analyse_options::kOpenCapacitance, 0, "open-capacitance", "X", ""},
    {analyse_options::kShortInductance, 0, "short-inductance", "X", ""},
    {analyse_options::kFormat, 0, "format", "text|csv",
     "aligned columns with 7 significant digits (default),\n"
     "or CSV with 17 significant digits and the header\n"
     "block,peak_left,peak_right,best_line,\n"
     "rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,caption\n"
     "(as the meter's log: c_farad in mode C and l_henry\n"
     "in mode L, the other empty)"},
    {analyse_options::kJobs, 0, "jobs", "N",
     "blocks analysed at once on N threads (default: the\n"
     "number of cores); the rows are the same for any N"},
    {.id = analyse_options::kCalibration,
     .shortName = 0,
     .longName = "calibration",
     .argument = "DIR",
     .help = "the calibration values from Zintra.cal in DIR instead\n"
             "of the four options, and the precision reading with\n"
             "Zintra-precision.cal from DIR (open/short, channels,\n"
             "reference), in five more columns after the caption:\n"
             "zx_re,zx_im,precise_value,precise_unit,model",
     .synopsis = "[--calibration DIR [--model auto|series|parallel]]"},
    {.id = analyse_options::kModel,
     .shortName = 0,
     .longName = "model",
     .argument = "MODEL",
     .help = "the precision reading's circuit: auto (default),\n"
             "series or parallel",
     .synopsis = ""},  // within --calibration's
    {.id = analyse_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The text is put together from pieces: the first has no platform mark, and one of the two marked
// pieces follows it. The first ends in a space instead of a line break because the next piece
// carries on the same line, so each variant must read on from "the drive)." and bring its own
// blank line at the end. As an example of the block rule, 10 s at 44100 Hz is 441000 frames, which
// gives 26 blocks and 15016 frames ignored.
const Text kAnalyseBefore[] = {
    {"\n"
     "Runs the meter's analysis on each whole block of 16384 frames of FILE, a\n"
     "recording of the measuring circuit at 44100 Hz, 16-bit, 2 channels (left:\n"
     "the component, right: the drive). "},
    {"WAV, FLAC, AIFF and the other formats of\n"
     "libsndfile are read; a trailing part block is ignored.\n"
     "\n",
     kLinux},
    {"WAV files are read (FLAC, AIFF and the other\n"
     "formats only by the Linux build); a trailing part block is ignored.\n"
     "\n",
     kWindows},
};

// This is a promise to scripts about order and failure. With --jobs above 1 a later block may be
// finished first, but its row waits for the blocks before it. Status 2 covers two cases that
// differ on standard output: a bad option or unusable file leaves it empty, while a read error
// part way leaves valid rows there. A caller must therefore look at the status and not at whether
// rows came out.
const Text kAnalyseAfter[] = {
    {"\n"
     "Each row is written as soon as its block and every block before it are\n"
     "analysed, so memory stays the same for a recording of any length.\n"
     "\n"
     "Exit status 0 on success; 2 for a bad option or an unusable file (one line\n"
     "on standard error, nothing on standard output) or for a read error part way\n"
     "through (one line on standard error after the rows of the blocks before it).\n"}};

// ---- record -----------------------------------------------------------------

const Option kRecordOptions[] = {
    {record_options::kDevice, 0, "device", "PCM",
     "ALSA device for playing and recording (default \"default\";\n"
     "a hw device without 44100 Hz is used through plughw)",
     kLinux},
    {record_options::kSeconds, 0, "seconds", "S",
     "length of the recording, as 10, 90s or 500m (default\n"
     "10); Ctrl-C ends it early, keeping what was recorded"},
    {record_options::kTone, 0, "tone", "HZ|none",
     "the tone played meanwhile, 20 to 20000 Hz (default 980,\n"
     "the tone of resistance and capacitance; 11025 for\n"
     "inductance), or none"},
    {record_options::kVolume, 0, "volume", "PERCENT",
     "its output volume, 0 to 100 (default 64, the meter's\n"
     "start value)"},
    {.id = record_options::kOutput,
     .shortName = 'o',
     .longName = nullptr,
     .argument = "FILE",
     .help = "the WAV file to write",
     .synopsis = "-o FILE.wav",
     .required = true},
    {.id = record_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// Here the common piece ends with a line break, so each platform's sentence starts a line of its
// own and supplies the closing blank line. The Windows sentence names the default wave devices
// because --device is marked kLinux in kRecordOptions. The format and the channel order, left
// component and right drive, are the ones kAnalyseBefore asks for, so the two texts must change
// together.
const Text kRecordBefore[] = {
    {"\n"
     "Plays the measuring tone on the left output and records both line inputs\n"
     "(left: the component, right: the drive) the way the meter does: 16-bit\n"
     "stereo at 44100 frames per second, through the same capture object, into\n"
     "FILE.wav (replaced). `zintra-cli analyse FILE.wav` measures it afterwards.\n"},
    {"The mixer is left as it is.\n\n", kLinux},
    {"The default wave devices are used; the mixer is left as it is.\n\n", kWindows},
};

// ---- note -------------------------------------------------------------------

const Option kNoteOptions[] = {
    {.id = note_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The two notations count octaves from different letters, which is why both are spelled out.
// Scientific C4 is 262 Hz, but the generator's octave 4 starts at A 440, so its C there is 523 Hz
// and middle C is O3C. Being a known number is not enough to be valid: counting semitones from N48
// at 440 Hz, N114 is about 19912 Hz and N115 about 21096 Hz, so from N115 up the answer is 0 and
// the status 1.
const Text kNoteBefore[] = {
    {"\n"
     "Prints the frequency of each note NAME in Hz (rounded to a whole number;\n"
     "0 for a name it does not know or a note outside 20..20000 Hz) and, after a\n"
     "space, the tone generator's octave afterwards.\n"
     "\n"
     "A name is written in either of two ways:\n"
     "  scientific pitch   C4 is middle C (262 Hz), A4 is 440 Hz, C#5, Bb3, E2:\n"
     "                     a letter, at most one # (sharp) or b (flat), the\n"
     "                     octave 0..10; octaves run from C up to B\n"
     "  tone generator     a letter A..G; octaves run from A up to the G sharp\n"
     "                     above it and start at 4, so A is 440 Hz and C is\n"
     "                     523 Hz; before the letter Ok (octave k, 0..9) or any\n"
     "                     number of < and > (one octave down or up), after it at\n"
     "                     most one # or + (sharp) or - (flat); or Nn, note\n"
     "                     number n (0..121, 48 being A at 440 Hz). The octave\n"
     "                     runs on from one name to the next\n"
     "Arguments after -- are all names.\n"
     "\n"
     "Exit status: 0 every note valid, 1 some note invalid, 2 bad usage.\n"}};

// ---- sweep-plot -------------------------------------------------------------

const Option kSweepPlotOptions[] = {
    {.id = sweep_plot_options::kOutput,
     .shortName = 'o',
     .longName = "output",
     .argument = "PICTURE",
     .synopsis = "-o PICTURE",
     .required = true},
    {sweep_plot_options::kTitle, 0, "title", "TEXT"},
    {sweep_plot_options::kSize, 0, "size", "WIDTHxHEIGHT"},
    {.id = sweep_plot_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The rows of kSweepPlotOptions carry no help strings, so the meaning of PICTURE, the unit of
// --size and its default are explained here. The file ending alone picks the format, and whatever
// is not .svg becomes PNG: a name such as plot.jpg gives a PNG picture under that name.
const Text kSweepPlotBefore[] = {
    {"\n"
     "Draws a saved impedance sweep: |Z| in ohm (log scale, left axis) and the\n"
     "phase in degrees (right axis) against the frequency (log scale). PICTURE\n"
     "ending in .svg is an SVG drawing, anything else a PNG picture. The size is\n"
     "in pixels (default 900x560). Needs no display.\n"
     "\n"
     "Exit status: 0 drawn, 2 bad usage or a file that is not a saved sweep.\n"}};

// ---- speaker ----------------------------------------------------------------

// --added-mass and --range take two words: the table's value is the first,
// the command takes the operand right after it as the second.
const Option kSpeakerOptions[] = {
    {.id = speaker_options::kAddedMass,
     .shortName = 0,
     .longName = "added-mass",
     .argument = "GRAMS FILE2",
     .help = "FILE2 is the same driver's curve with GRAMS added to\n"
             "the cone (may be repeated): Mms and Cms from the line\n"
             "of 1/(2 pi fs)^2 against the mass, then Bl and Rms",
     .synopsis = "[--added-mass GRAMS FILE2]..."},
    {speaker_options::kSd, 0, "sd", "CM2",
     "the cone's area: Vas, the efficiency and the SPL at\n"
     "1 W / 1 m (with an added mass)"},
    {speaker_options::kRange, 0, "range", "FROM TO",
     "fit between FROM and TO Hz (default: up to where |Z|\n"
     "has doubled from its minimum above the resonance)"},
    {speaker_options::kModel, 0, "model", "lumped|lossy",
     "the voice coil as one inductance Le, or (the default)\n"
     "as Le in series with R2 || L2"},
    {speaker_options::kFormat, 0, "format", "text|csv|json",
     "name = value lines (default), name,value rows or one\n"
     "JSON object; SI units, as the names say"},
    {.id = speaker_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The accepted layouts are listed in full because curves come from other programs as well as from
// sweep-save. Column order and units are part of the rule: magnitude and phase in degrees, not
// real and imaginary parts. Free air matters since an enclosure shifts the resonance from which
// the parameters are worked out.
const Text kSpeakerBefore[] = {
    {"\n"
     "Fits a loudspeaker driver to its impedance curve FILE, measured in free\n"
     "air, and prints its parameters. FILE is a ZMA file, any three-column text\n"
     "of frequency (Hz), |Z| (ohm) and phase (degrees), separated by blanks or\n"
     "commas, with '*', '#', ';' or '\"' comment lines and an optional header\n"
     "row, or a table saved by sweep-save.\n"
     "\n"}};

// A point has to pass both limits to be left out, so the larger one decides. With a median
// residual of 0.3 %, five times that is 1.5 % and the 2 % limit rules; with a median of 1 % a
// point must be above 5 %. Status 1 still comes with printed parameters, in line with the shared
// table, where 1 is a valid run with a negative result.
const Text kSpeakerAfter[] = {
    {"\n"
     "Points the model cannot explain (relative residual above 2 % and above\n"
     "five times the median) are left out and listed. Each fit's rms residual\n"
     "is given; above 2 % the fit is poor and a warning says so.\n"
     "\n"
     "Exit status: 0 fitted, 1 fitted but a fit is poor, 2 bad usage or a curve\n"
     "that cannot be read or fitted.\n"}};

// ---- multitone ---------------------------------------------------------------

const Option kMultitoneOptions[] = {
    {multitone_options::kFrom, 0, "from", "HZ", "the lowest tone (default 20)"},
    {multitone_options::kTo, 0, "to", "HZ", "the highest tone (default 20000)"},
    {multitone_options::kPoints, 0, "points", "N", "the number of tones (default 61)"},
    {multitone_options::kReference, 0, "reference", "OHM",
     "the reference resistor (default 10000)"},
    {multitone_options::kWrite, 0, "write", "FILE.wav",
     "write the excitation instead: its period looped for\n"
     "--seconds (default 10), 44100 Hz 16-bit mono"},
    {multitone_options::kSeconds, 0, "seconds", "S", "the length of --write's file"},
    {multitone_options::kOutput, 'o', "output", "FILE.csv",
     "the table to FILE.csv (the method to FILE.csv.params)\n"
     "instead of the standard output"},
    {.id = multitone_options::kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .endsParse = true},
};

// The recording does not tell which tones it holds, so --from, --to and --points must be given as
// they were for --write. The skipped periods let the circuit settle before averaging. A recording
// of 5.4 periods loses the first two and the trailing 0.4, and three are averaged; at least three
// whole periods are needed for any result.
const Text kMultitoneBefore[] = {
    {"\n"
     "Analyses a recording FILE.wav (44100 Hz, 16-bit stereo; left the junction,\n"
     "right the drive, as the meter is wired) of the fast sweep's multitone with\n"
     "the tones given, and prints the impedance at every tone as the sweep's\n"
     "table (uncalibrated). The first two periods pass unused; every whole period\n"
     "after them is averaged. With --write, writes the excitation to play.\n"
     "\n"}};

}  // namespace

// This is the one table that turns optionsInSynopsis off; with so many options a written-out
// synopsis would be long. There are no operands, since the output goes through the required -o.
// Designated initialisers must follow the order in which cmdline::Table declares its members, or
// the file does not compile. Being const, a table can be named from other files only if an extern
// declaration of it was seen first.
const cmdline::Table kToneCommandLine = {
    .program = "zintra-cli tone",
    .options = kToneOptions,
    .optionsInSynopsis = false,
    .listColumn = 24,
    .before = kToneBefore,
    .after = kToneAfter,
};

// The synopsis is made from the option rows, and --model sits inside the bracket of --calibration
// to show that it depends on it. Its own synopsis is an empty string so that it does not appear
// twice. Anyone who renames --model or its choices must edit the string in the --calibration row
// too.
const cmdline::Table kAnalyseCommandLine = {
    .program = "zintra-cli analyse",
    .options = kAnalyseOptions,
    .operands = "FILE",
    .listColumn = 24,
    .before = kAnalyseBefore,
    .after = kAnalyseAfter,
};

// This is the one table that sets emptyValueRefused, so what happens here with an empty value,
// such as --device "", must not be assumed for the other commands. Everything is given through
// options, and -o is required, so no operands are set.
const cmdline::Table kRecordCommandLine = {
    .program = "zintra-cli record",
    .options = kRecordOptions,
    .listColumn = 21,
    .before = kRecordBefore,
    .emptyValueRefused = true,
};

// Help is the single option, so the names are all operands. Their order must be kept, because in
// the tone generator's notation the octave runs on from one name to the next: O5A B reads B in
// octave 5.
const cmdline::Table kNoteCommandLine = {
    .program = "zintra-cli note",
    .options = kNoteOptions,
    .operands = "NAME...",
    .before = kNoteBefore,
};

// The saved sweep is the operand and the picture goes through the required -o, so the file read
// and the file replaced cannot be mixed up by their order. No listColumn is set, as the options
// have no help text to line up.
const cmdline::Table kSweepPlotCommandLine = {
    .program = "zintra-cli sweep-plot",
    .options = kSweepPlotOptions,
    .operands = "FILE.csv",
    .before = kSweepPlotBefore,
};

// The operand text names one FILE, yet the parse may hand over more, because the second word of
// --added-mass and --range arrives as an operand. In --added-mass 5 heavy.zma free.zma the
// option's value is 5 and the operands are heavy.zma and free.zma; the command takes the first as
// FILE2, which leaves free.zma as FILE. The column is the widest of these tables, since
// --added-mass GRAMS FILE2 alone is 24 characters.
const cmdline::Table kSpeakerCommandLine = {
    .program = "zintra-cli speaker",
    .options = kSpeakerOptions,
    .operands = "FILE",
    .listColumn = 26,
    .before = kSpeakerBefore,
    .after = kSpeakerAfter,
};

// The operand is in brackets because --write makes an excitation file and needs no recording,
// while an analysis does. Nothing in the table ties the operand to --write; the brackets only tell
// the user.
const cmdline::Table kMultitoneCommandLine = {
    .program = "zintra-cli multitone",
    .options = kMultitoneOptions,
    .operands = "[FILE.wav]",
    .listColumn = 24,
    .before = kMultitoneBefore,
};

// Gives every command line of the tool in one fixed list, for work that goes through them all,
// such as checking the manual and the completion. It is separate from the registry filled by
// ZINTRA_COMMAND, so a new subcommand needs its registration and also a row here under the same
// name. The array is static because the span merely points into it; a plain local would be gone on
// return.
std::span<const CommandLine> CommandLines() {
  static const CommandLine kAll[] = {
      {"tone", &kToneCommandLine},
      {"note", &kNoteCommandLine},
      {"analyse", &kAnalyseCommandLine},
      {"record", &kRecordCommandLine},
      {"sweep-plot", &kSweepPlotCommandLine},
      {"speaker", &kSpeakerCommandLine},
      {"multitone", &kMultitoneCommandLine},
  };
  // The span takes its length from the array's type, now seven, so a new row needs no count
  // changed.
  return kAll;
}

}  // namespace cli
