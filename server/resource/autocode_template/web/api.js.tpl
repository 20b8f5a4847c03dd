// Requests of {{{descriptionComment}}} (/{{{abbreviation}}}/...), one function per route.
import service from '@/utils/request'

// POST /{{{abbreviation}}}/create{{{structName}}}
export const create{{{structName}}} = (data) => service({ url: '/{{{abbreviation}}}/create{{{structName}}}', method: 'post', data })

// DELETE /{{{abbreviation}}}/delete{{{structName}}}
export const delete{{{structName}}} = (data) => service({ url: '/{{{abbreviation}}}/delete{{{structName}}}', method: 'delete', data })

// DELETE /{{{abbreviation}}}/delete{{{structName}}}ByIds
export const delete{{{structName}}}ByIds = (data) => service({ url: '/{{{abbreviation}}}/delete{{{structName}}}ByIds', method: 'delete', data })

// PUT /{{{abbreviation}}}/update{{{structName}}}
export const update{{{structName}}} = (data) => service({ url: '/{{{abbreviation}}}/update{{{structName}}}', method: 'put', data })

// GET /{{{abbreviation}}}/find{{{structName}}}?ID=
export const find{{{structName}}} = (params) => service({ url: '/{{{abbreviation}}}/find{{{structName}}}', method: 'get', params })

// GET /{{{abbreviation}}}/get{{{structName}}}List?page=&pageSize=
export const get{{{structName}}}List = (params) => service({ url: '/{{{abbreviation}}}/get{{{structName}}}List', method: 'get', params })
