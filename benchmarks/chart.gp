# The benchmark chart, from the data files that run.py writes:
#   gnuplot -e "bars='...'; scaling='...'; out='...png'" chart.gp
# bars:    index, label, median, min, max (seconds), colour (0xRRGGBB)
# scaling: files, our install median, our whole uninstall median (seconds)
set terminal pngcairo size 1800,600 font "Sans,10"
set output out
set multiplot title "Silent installation and removal under Wine (2,000 files, 100 MB; the download files 107 MB)" font ",12"

# The bars take two thirds of the width: they are many.
set origin 0,0
set size 0.66,0.94

set title "Medians, with the fastest and slowest run"
set ylabel "seconds"
set yrange [0:*]
set style fill solid 0.6 border -1
set boxwidth 0.7
set grid ytics
set xtics rotate by 0 font ",8" offset 0,-0.5
set bmargin 5
unset key
plot bars using 1:3:6:xtic(2) with boxes lc rgb variable, \
     bars using 1:3:4:5 with yerrorbars lc rgb "black" pt 0

set origin 0.66,0
set size 0.34,0.94
set title "Our program: cost against the number of files"
set xlabel "files"
set ylabel "seconds"
set xrange [0:*]
set xtics auto rotate by 0 font ",10" offset 0,0
set key top left
plot scaling using 1:2 with linespoints lw 2 pt 7 title "install", \
     scaling using 1:3 with linespoints lw 2 pt 5 title "whole uninstall"
unset multiplot
