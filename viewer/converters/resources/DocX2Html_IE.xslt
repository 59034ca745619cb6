<?xml version="1.0" encoding="UTF-8"?>
<!-- The DOCX converter's page: paragraphs and their runs' text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html>
      <head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/></head>
      <body><xsl:apply-templates select="//*[name()='w:body']"/></body>
    </html>
  </xsl:template>
  <xsl:template match="*[name()='w:p']">
    <p><xsl:for-each select=".//*[name()='w:t']"><xsl:value-of select="."/></xsl:for-each></p>
  </xsl:template>
  <xsl:template match="*[name()='w:tbl']">
    <table border="1">
      <xsl:for-each select="*[name()='w:tr']">
        <tr><xsl:for-each select="*[name()='w:tc']"><td><xsl:apply-templates select="*[name()='w:p']"/></td></xsl:for-each></tr>
      </xsl:for-each>
    </table>
  </xsl:template>
  <xsl:template match="text()"/>
</xsl:stylesheet>
