#!/usr/bin/perl
# What one Windows process opened, from Wine's file trace
# (WINEDEBUG=+pid,trace+file), checked against the folders it may open:
#
#   scripts/windows-file-trace.pl TRACE EXE ALLOWED...
#
# EXE is the executable's file name; its process is the first one whose
# trace names it.
# ALLOWED are Windows folders (C:\windows, Z:\work\build\bin, ...): a file
# opened in one of them or below is fine, and so is a folder above one of
# them (opened while a path is made canonical), a device (\Device\...,
# pipes, the console) and the working folder itself. Everything else the
# process opened is printed, and so is any file named openssl.cnf it merely
# looked for; the exit status is then 1. The opened paths go to TRACE.opened.
use strict;
use warnings;
use utf8;
use Encode qw(decode);

binmode STDOUT, ':encoding(UTF-8)';
my ($trace, $exe, @allowed) = @ARGV;
die "usage: $0 TRACE EXE ALLOWED...\n" unless defined $exe;
@allowed = map { canonical(decode('UTF-8', $_)) } @allowed;

# Wine writes a wide string with "\\" for a backslash and "\XXXX" for a
# character outside ASCII.
sub unescape {
  my ($text) = @_;
  $text =~ s/\\(\\|[0-9a-fA-F]{4})/$1 eq '\\' ? '\\' : chr(hex $1)/ge;
  return $text;
}

sub canonical {
  my ($path) = @_;
  $path =~ s{/}{\\}g;
  $path =~ s{^\\\?\?\\}{};
  $path =~ s{\\+$}{};
  my @parts;
  for my $part (split /\\+/, $path) {
    next if $part eq '.';
    if ($part eq '..') { pop @parts if @parts > 1; next; }
    push @parts, $part;
  }
  return lc join('\\', @parts);
}

sub inside {
  my ($path, $root) = @_;
  return $path eq $root || index($path, "$root\\") == 0;
}

open my $in, '<', $trace or die "cannot read $trace: $!\n";
my (%opened, $pid, @lines);
while (my $line = <$in>) {
  push @lines, $line;
  next if defined $pid;
  # The process that names its own executable first: the loader resolves
  # it (whether or not the manifest is a file beside it).
  if ($line =~ /^([0-9a-f]+):[0-9a-f]+:trace:file:.*[\/\\]\Q$exe\E(?:\.manifest)?"/i) {
    $pid = $1;
  }
}
close $in;
die "$trace: no process opened $exe\n" unless defined $pid;

my ($cwd, @looked_for_config);
for my $line (@lines) {
  next unless $line =~ /^\Q$pid\E:[0-9a-f]+:trace:file:/;
  push @looked_for_config, $line if $line =~ /openssl\.cnf/i;
  next unless $line =~ /trace:file:(?:NtCreateFile|NtOpenFile) .*?name=L"((?:[^"\\]|\\.)*)"/;
  my $name = unescape($1);
  # The first folder the process opens is its working folder.
  $cwd //= canonical($name) if $name =~ /\\$/;
  $opened{canonical($name)} //= $name;
}

my @outside;
for my $path (sort keys %opened) {
  next if $path eq '' || $path =~ /^\\device\\|^(?:conin\$|conout\$|nul|pipe\\.*|mailslot\\.*)$/i;
  next if defined $cwd && $path eq $cwd;
  next if grep { inside($path, $_) || inside($_, $path) } @allowed;
  push @outside, $opened{$path};
}

open my $out, '>:encoding(UTF-8)', "$trace.opened" or die "cannot write $trace.opened: $!\n";
print $out "$opened{$_}\n" for sort keys %opened;
close $out;

printf "%s: %d paths opened\n", $exe, scalar keys %opened;
print "looked for a configuration of OpenSSL: $_" for @looked_for_config[0 .. ($#looked_for_config < 4 ? $#looked_for_config : 4)];
print "opened outside the allowed folders: $_\n" for @outside;
exit(@looked_for_config || @outside ? 1 : 0);
