# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after it has made the package. The members of a .deb's outer
# archive (debian-binary, control.tar.gz, data.tar.gz) take the modes of the
# files cpack wrote, that is its umask's; they get 0644, as dpkg-deb gives
# them, so that one tree makes the same package under any umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND perl -e [[
    my ($file, $magic, $header) = ($ARGV[0]);
    open(my $f, '+<:raw', $file) or die "$file: $!\n";
    (read($f, $magic, 8) == 8 && $magic eq "!<arch>\n") or die "$file: not an ar archive\n";
    # Each member: a 60-byte header (mode at 40, 8 bytes; size at 48, 10
    # bytes), then its data, padded to an even length.
    for (my $at = 8; seek($f, $at, 0) && read($f, $header, 60) == 60;) {
        my $size = substr($header, 48, 10) + 0;
        (seek($f, $at + 40, 0) && print $f '100644  ') or die "$file: $!\n";
        $at += 60 + $size + $size % 2;
    }
    close($f) or die "$file: $!\n";
  ]] "${package}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
