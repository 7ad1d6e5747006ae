| ORI forms on the sound CPU: data registers, absolute memory, CCR, then the output port
| (a long at 0xffff00 prints, a write to 0xffff04 ends the run).
        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x400
        ori.b   #0x81,%d0
        ori.w   #0x1200,%d1
        ori.l   #0x80000001,%d2
        ori.b   #0x0f,(0x3000).w
        ori.w   #0xff00,(0x3002).l
        ori.l   #0x00010001,(0x3004).l
        ori.b   #0x11,%ccr
        ori.l   #0x0000cafe,(0xffff00).l
        ori.w   #0x0000,(0xffff04).l
        .word   0x4afc                  | never reached
