<HEADER_INFO NumberOfElements="2">
<SECTION NAME="RasterInfo"><RasterInfo><NrOfLinesPerImage>6</NrOfLinesPerImage><RealScaleFactor>1e999</RealScaleFactor></RasterInfo></SECTION>
<SECTION NAME="Other"><Other><a>1</a></Other></SECTION>
</HEADER_INFO>
