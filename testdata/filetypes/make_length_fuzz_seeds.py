#!/usr/bin/python3
"""Writes the seeds of fuzz/ft_length_parsers_fuzz from the files of
make_length_samples.sh: each seed is the index of its parser among the
length parsers of the generator's PARSERS list (the creators of
engine/filetypes/formats/, in the order of their headers' names) (the target's first byte),
four bytes that choose the pieces, and the file's first 16 KiB.

Usage: make_length_fuzz_seeds.py <samples folder> <seeds folder>
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
import make_builtin_file_types  # noqa: E402

samples, seeds = sys.argv[1], sys.argv[2]
names = [name for header, creators in make_builtin_file_types.PARSERS
         if header.startswith(make_builtin_file_types.FORMAT_HEADER) for name in creators]
files = {"CreateParserIsoMedia": ["song.m4a", "picture.heic"], "CreateParserOgg": ["song.ogg"],
         "CreateParserAsf": ["song.wma"], "CreateParserFlv": ["movie.flv"], "CreateParserMpegPs": ["movie.mpg"],
         "CreateParserIcon": ["icon.ico"], "CreateParserMidi": ["tune.mid"], "CreateParserPsd": ["picture.psd"],
         "CreateParserTar": ["ustar.tar"], "CreateParserFlac": ["song.flac"], "CreateParserBzip2": ["two.bz2"],
         "CreateParserJp2": ["tiled.jp2", "open.jp2"]}
os.makedirs(seeds, exist_ok=True)
for parser, samples_of in files.items():
    for name in samples_of:
        data = open(os.path.join(samples, name), "rb").read()
        with open(os.path.join(seeds, name), "wb") as out:
            out.write(bytes([names.index(parser)]) + b"\x07\x00\x00\x00" + data[:16384])
