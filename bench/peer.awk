# The converter's job done by an awk program, to compare speed with:
#
#   mawk -f peer.awk InFile > OutFile
#
# Every field becomes a line ending CR LF, three fields to a record, up to a
# record whose first field is blank. The input is cut into records at double
# quotes, so that every second record is the inside of a quoted field, taken
# whole; the text between quoted fields is split at commas and CR LF into
# plain fields, which lose their leading spaces and tabs and their trailing
# spaces. It gives the converter's bytes for the inputs bench/generate.py
# writes (no NUL, no end mark, no lone CR or LF outside quotes, no doubled
# quote, no text behind a closing quote); bench/run.sh checks that it does.
BEGIN { RS = "\""; ORS = ""; column = 0; plain = ""; quoted = 0 }

function field(  text) {
  if (quoted) {
    text = value
  } else {
    text = plain
    sub(/^[ \t]+/, "", text)
    sub(/ +$/, "", text)
  }
  if (column == 0 && text ~ /^ *$/) exit
  print text "\r\n"
  column = (column + 1) % 3
  plain = ""
  quoted = 0
}

NR % 2 == 0 { value = $0; quoted = 1; next }

{
  between = $0
  gsub(/\r\n/, ",", between)
  parts = split(between, part, ",")
  for (i = 1; i <= parts; i++) {
    if (i > 1) field()
    if (!quoted) plain = plain part[i]
  }
}
