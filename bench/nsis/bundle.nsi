; The NSIS bundle our launcher is measured against: the same job, done the way an NSIS user would write it.
;   bundle.exe /S            unpack into a fresh temporary folder, run setup.exe there, wait, remove the folder
;   bundle.exe /S /D=DIR     unpack into DIR and end
; Stored, not compressed, and no integrity pass over the file at start, since our launcher does neither.
; Data blocks are not compared for duplicates: our packer does not look for them either, and makensis's
; search compares every new file with every earlier one of the same size (minutes for 2,000 files).
; makensis -DPAYLOAD=/abs/payload -DOUTFILE=/abs/bundle.exe bundle.nsi

!ifndef PAYLOAD | OUTFILE
  !error "define PAYLOAD (the folder to carry) and OUTFILE (the bundle to write)"
!endif

Name "bench"
OutFile "${OUTFILE}"
SetCompress off
CRCCheck off
SetDatablockOptimize off
SilentInstall silent
RequestExecutionLevel user

Var IntoTemporaryFolder

Section
  StrCpy $IntoTemporaryFolder "no"
  StrCmp $INSTDIR "" 0 unpack
  ; $PLUGINSDIR is a fresh folder under %TEMP% that the installer removes when it ends.
  InitPluginsDir
  StrCpy $INSTDIR $PLUGINSDIR
  StrCpy $IntoTemporaryFolder "yes"
unpack:
  ; One File command, so the payload is stored once whichever way the bundle is run.
  SetOutPath $INSTDIR
  File /r "${PAYLOAD}/*"
  StrCmp $IntoTemporaryFolder "yes" 0 done
  ExecWait '"$INSTDIR\setup.exe"' $0
  SetOutPath $TEMP
  SetErrorLevel $0
done:
SectionEnd
